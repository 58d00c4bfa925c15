// The base of a plug-in editor built on the kit: it holds the editor rectangle and the frame, pumps
// the frame from the host's idle calls, and offers the parameter hook the editor's controls use.
//
// Hosts react to what an editor tells them (automation, a display update) and to a system dialog's
// message loop by closing the editor, or closing and opening it again, from inside that call. So
// the work that can lead there (the idle that handles the window's input) runs in a Busy scope,
// and a close or an open asked for meanwhile takes effect when the outermost scope ends: no handler
// still running loses its views under it.
#pragma once

#include <atomic>

#include "vst2/audio_effect.h"

class CFrame;

class AEffGUIEditor : public AEffEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    // The editor rectangle (set by the derived editor's constructor in rect).
    bool getRect(ERect** rect) override;
    // Remembers the parent window; the derived editor then builds its frame.
    bool open(void* parent) override;
    // Forgets the parent window; the derived editor deletes its frame first.
    void close() override;
    // Safe from any thread: a host may load a program (and ask) while its editor thread opens or
    // closes the window.
    bool isOpen() override { return isOpen_.load(std::memory_order_acquire); }
    // Pumps the frame: window events, repainting, presenting.
    void idle() override;
    bool setKnobMode(int32_t mode) override;
    static int32_t getKnobMode() { return knobMode_; }

    // The parameter hook of the editor's controls.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    // Tells the host an edit of a parameter begins or ends.
    void beginEdit(int32_t index);
    void endEdit(int32_t index);

    CFrame* getFrame() const { return frame; }

    // Work during which the host may close the window (editor thread only; scopes nest).
    class Busy {
    public:
        explicit Busy(AEffGUIEditor& editor) : editor_(editor) { ++editor_.busy_; }
        ~Busy() {
            if (--editor_.busy_ == 0 && editor_.deferred_ != Deferred::kNone) editor_.runDeferred();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        AEffGUIEditor& editor_;
    };

protected:
    // For a derived open or close: inside a Busy scope the request is only noted (the window that
    // is open stops taking input) and true is answered; the open or close then runs when the
    // outermost scope ends. False outside any scope: the caller goes on at once.
    bool deferOpen(void* parent);
    bool deferClose();
    // A close (or a close and an open) waits for the end of the Busy scope: the present window is
    // going, and what it still shows no longer matters.
    bool closeRequested() const { return deferred_ != Deferred::kNone; }

    ERect rect{};
    CFrame* frame = nullptr;

private:
    enum class Deferred { kNone, kClose, kReopen };
    // The close (and the open) noted during the scopes that just ended.
    void runDeferred();

    std::atomic<bool> isOpen_{false};
    int busy_ = 0;
    Deferred deferred_ = Deferred::kNone;
    void* deferredParent_ = nullptr;
    static int32_t knobMode_;
};
