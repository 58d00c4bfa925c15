// The base of a plug-in editor built on the kit: it holds the editor rectangle and the frame, pumps
// the frame from the host's idle calls, and offers the parameter hook the editor's controls use.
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

protected:
    ERect rect{};
    CFrame* frame = nullptr;

private:
    std::atomic<bool> isOpen_{false};
    static int32_t knobMode_;
};
