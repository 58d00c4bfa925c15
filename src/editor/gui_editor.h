// The plug-in's editor window.
//
// The plug-in creates one editor (no window yet); the host opens and closes its window any number
// of times. While open, the editor owns a kit frame built from the skin PSD files and the panel
// declaration tree: one control per shown parameter, the big slider with its description and
// value field, and the learn buttons. Every control reports to setParameter, keyed by its tag: 0
// or more is a parameter index, negative tags are the editor's own controls.
//
// Threads. Everything here runs on the editor thread (the one that opened the window), except
// three entries that hosts call from elsewhere:
//   - updateParameter and setProgramText from another thread only set atomic dirty bits (or the
//     pending text, under a mutex); idle applies them;
//   - selectProgram, selectBank and selectCategory arrive on the audio thread: while the window is
//     open they only queue {kind, number} in a small lock-free ring that idle empties.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/pixel_image.h"
#include "gui/aeff_gui_editor.h"
#include "gui/control.h"

class CControl;
class CLabel;
class CTextEdit;
class COptionMenu;
class MegaKick;
class MegaSlider;
class Parameter;
class ParameterRegistry;
class SpecialOptionMenu;
class SynthEngine;
class tolvar_brume;
struct SkinNode;

namespace psdlite {
class PsdDocument;
}

// The value typed into the big slider's field: one operator at most ('/', '*', '+', '-', tested
// in that order, split at its first occurrence), each side read as a leading decimal number.
float parseTypedValue(const char* text);

class GuiEditor : public AEffGUIEditor, public CControlListener {
public:
    static constexpr int kWidth = 1021;
    static constexpr int kHeight = 715;

    // Tags of the editor's own controls.
    enum Tag : int32_t {
        kTagBigSlider = -1,
        kTagBigSliderValue = -2,
        kTagBank = -3,
        kTagCategory = -4,
        kTagProgram = -5,
        kTagSave = -6,
        kTagPrevious = -7,
        kTagNext = -8,
        kTagLearnA = -100,
        kTagLearnD = -103,
    };

    explicit GuiEditor(AudioEffect* effect);
    ~GuiEditor() override;

    bool open(void* parent) override;
    void close() override;
    void idle() override;
    bool onKeyDown(VstKeyCode&) override { return false; }
    bool onKeyUp(VstKeyCode&) override { return false; }

    // The one entry of every control change.
    void setParameter(int32_t tag, float value) override;
    void valueChanged(CControl* control) override;

    // Refreshes the window from the parameters; -1 means all. Safe from any thread.
    void updateParameter(int index);
    // The program menu's override text. Safe from any thread.
    void setProgramText(const char* text);

    // MIDI bank select and program change from the audio thread: queued while the window is open,
    // ignored while it is closed.
    void selectProgram(int program);
    void selectBank(int bank);
    void selectCategory(int category);

    // The control factory: a control for a parameter, or null.
    CControl* createControl(CFrame* frame, int32_t index, Parameter& parameter, const CRect& rect,
                            const SkinNode& node, const psdlite::PsdDocument& skin, const GlyphSet* font);

    // The knob strip ("knob0" to "knob3") for a square control of that side.
    static int knobStripIndex(int side);

    // Read access for the panel, tests and the render program.
    SynthEngine* engine() const;
    ParameterRegistry* registry() const;
    tolvar_brume* plugin() const;
    std::vector<CControl*>& controls() { return controls_; }
    CControl* control(int index) const;
    SkinNode* skinRoot() const { return skinRoot_.get(); }
    int currentParameter() const { return current_; }
    MegaSlider* bigSlider() const { return bigSlider_; }
    CLabel* bigSliderDescription() const { return bigSliderDesc_; }
    CTextEdit* bigSliderValue() const { return bigSliderValue_; }
    MegaKick* learnButton(int k) const { return learn_[k]; }
    const GlyphSet* font(int k) const { return fonts_[k].get(); }
    const std::string& programText() const { return programText_; }

private:
    enum SelectKind : uint8_t { kSelectProgram, kSelectBank, kSelectCategory };
    struct Selection {
        uint8_t kind;
        uint8_t number;
    };
    static constexpr int kRingSize = 64;

    bool onEditorThread() const;
    void teardown();
    void commonTail(int32_t tag, float value);
    void applyUpdate(int index);
    void applyPending();
    void queueSelection(SelectKind kind, int number);
    void handleSelection(const Selection& selection);
    void refreshLearnButtons();
    CControl* addElementView(const char* name);

    std::vector<CControl*> controls_;
    CLabel* bigSliderDesc_ = nullptr;
    CTextEdit* bigSliderValue_ = nullptr;
    COptionMenu* bankMenu_ = nullptr;
    COptionMenu* categoryMenu_ = nullptr;
    MegaKick* previous_ = nullptr;
    SpecialOptionMenu* programMenu_ = nullptr;
    MegaKick* next_ = nullptr;
    MegaKick* save_ = nullptr;
    MegaSlider* bigSlider_ = nullptr;
    MegaKick* learn_[4] = {};
    int shownLearnSlot_ = 4;
    std::unique_ptr<GlyphSet> fonts_[3]; // "smallFont", "mediumFont", "bigFont"
    int current_ = 0;
    bool inTail_ = false;
    int baseCategory_ = 0;
    std::unique_ptr<SkinNode> skinRoot_;
    CBitmap* knobs_[4] = {};
    std::string programText_;

    // Cross-thread hand-over (see the file comment).
    std::atomic<std::thread::id> editorThread_{};
    std::atomic<bool> windowOpen_{false};
    std::unique_ptr<std::atomic<uint8_t>[]> dirtyBits_;
    size_t dirtyCount_ = 0;
    std::atomic<bool> dirtyAll_{false};
    std::atomic<bool> anyDirty_{false};
    std::mutex textMutex_;
    std::string pendingText_;
    bool hasPendingText_ = false;
    std::atomic<bool> textPending_{false};
    Selection ring_[kRingSize] = {};
    std::atomic<uint32_t> ringWrite_{0};
    std::atomic<uint32_t> ringRead_{0};
};
