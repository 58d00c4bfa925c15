// The plug-in's editor window.
//
// The plug-in creates one editor (no window yet); the host opens and closes its window any number
// of times. While open, the editor owns a kit frame built from the skin PSD files and the panel
// declaration tree: one control per shown parameter, the big slider with its description and
// value field, and the learn buttons. Every control reports to setParameter, keyed by its tag: 0
// or more is a parameter index, negative tags are the editor's own controls.
//
// Threads. Everything here runs on the editor thread (the one that opened the window; an idle
// from any other thread does nothing), except three entries that hosts call from elsewhere:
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
#include "editor/preset_browser.h"
#include "editor/preset_dialogs.h"
#include "gui/control.h"
#include "vst2/aeff_gui_editor.h"

class AdsrDisplay;
class CControl;
class CLabel;
class LimDisplay;
class VoiceDisplay;
class VUDisplay;
class WaveDisplay;
class CTextEdit;
class COptionMenu;
class MegaKick;
class MegaSlider;
class Parameter;
class ParameterRegistry;
class SpecialOptionMenu;
class SynthEngine;
class EditorHost;
struct SkinNode;

namespace psdlite {
class PsdDocument;
}

// The value typed into the big slider's field: one operator at most ('/', '*', '+', '-', tested
// in that order, split at its first occurrence), each side read as a leading decimal number.
float parseTypedValue(const char* text);
// The value, in the parameter's own units, that a text typed for it stands for: the number of the
// option whose text it is (letter case and surrounding blanks aside) for a parameter with options,
// so that "1/8" or "Analog" select what they name; otherwise parseTypedValue of the text.
float typedValue(const Parameter& parameter, const char* text);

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
    // ignored while it is closed. The editor's idle applies them (browseBank and the others).
    void selectProgram(int program);
    void selectBank(int bank);
    void selectCategory(int category);

    // The preset browser (editor thread). Selection and stepping do nothing while there is no bank.
    // Rebuilds the bank records and the three menus.
    void scanPresets();
    void fillCategoryMenu();
    void fillProgramMenu(bool selectLast);
    // Loads the selected program's file; answers whether it loaded.
    bool loadSelectedProgram();
    void stepCategory(int direction);
    void stepProgram(int direction);
    // Bank n (kept when past the last bank), category n of the bank (which becomes the base
    // category), program n counted from the base category on: each loads what it selects.
    void browseBank(int n);
    void browseCategory(int n);
    void browseProgram(int n);
    // Selects the first program of exactly that name (nothing is loaded); false when none.
    bool selectProgramByName(const std::string& name);
    // Asks for a file name (and, for an existing file, whether to overwrite it), then saves the
    // program there and selects it in the browser.
    void saveProgram();
    // The questions the save asks (the kit's dialogs unless replaced, for instance by a test).
    void setDialogs(std::unique_ptr<PresetDialogs> dialogs);
    PresetDialogs* dialogs() const { return dialogs_.get(); }

    const std::vector<BankRecord>& banks() const { return banks_; }
    int selectedBank() const { return bank_; }
    int selectedCategory() const { return category_; }
    int selectedProgram() const { return program_; }
    int baseCategory() const { return baseCategory_; }
    COptionMenu* bankMenu() const { return bankMenu_; }
    COptionMenu* categoryMenu() const { return categoryMenu_; }
    SpecialOptionMenu* programMenu() const { return programMenu_; }
    MegaKick* previousButton() const { return previous_; }
    MegaKick* nextButton() const { return next_; }
    MegaKick* saveButton() const { return save_; }
    // The displays (null when the skin has no place for them).
    WaveDisplay* waveDisplay(int k) const { return waves_[k]; }
    AdsrDisplay* envelopeDisplay(int k) const { return envelopes_[k]; }
    VUDisplay* levelDisplay() const { return vu_; }
    LimDisplay* limiterDisplay() const { return lim_; }
    VoiceDisplay* voiceDisplay() const { return voices_; }

    // The control factory: a control for a parameter, or null.
    CControl* createControl(CFrame* frame, int32_t index, Parameter& parameter, const CRect& rect,
                            const SkinNode& node, const psdlite::PsdDocument& skin, const GlyphSet* font);
    // What the factory makes of a parameter on a rectangle, and the rectangle that control takes
    // (a toggle's is grown by 4 pixels on every side for its glow), which also takes its clicks.
    enum class ControlKind { kNone, kToggle, kTabs, kPermutation, kMenu, kKnob, kSlider };
    static ControlKind controlKind(const Parameter& parameter, const CRect& rect);
    static CRect controlRect(const Parameter& parameter, const CRect& rect);
    // The rectangle the editor's own view of a named element takes on the element's rectangle (the
    // value field grows by 3 pixels, the browser's menus and buttons shrink by 1).
    static CRect elementViewRect(const std::string& name, const CRect& rect);
    // Text colours of the big slider's value field and description.
    static constexpr CColor kValueTextColour{226, 232, 236};
    static constexpr CColor kDescriptionTextColour{180, 192, 200};

    // The knob strip ("knob0" to "knob3") for a square control of that side.
    static int knobStripIndex(int side);

    // Read access for the panel, tests and the render program.
    SynthEngine* engine() const;
    ParameterRegistry* registry() const;
    // The plug-in behind the effect (null when the effect is not ours).
    EditorHost* plugin() const;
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
    void pollDialogs();
    void commonTail(int32_t tag, float value);
    void applyUpdate(int index);
    void applyPending();
    void queueSelection(SelectKind kind, int number);
    void handleSelection(const Selection& selection);
    void refreshLearnButtons();
    CControl* addElementView(const char* name);
    void setOverride(const std::string& text);
    void refreshDisplays();
    void markStaleDisplays();
    void finishSave(const std::string& path);
    // Tells that a preset file was not loaded, and why; the menu goes on naming what plays.
    void refuseLoad(const std::string& fileName, const std::string& reason);
    void showWaitingMessage();
    void reselectSaved(const std::string& path);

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
    std::vector<BankRecord> banks_;
    int bank_ = 0;
    int category_ = 0;
    int program_ = 0;
    std::unique_ptr<PresetDialogs> dialogs_;
    WaveDisplay* waves_[12] = {};
    AdsrDisplay* envelopes_[8] = {};
    VUDisplay* vu_ = nullptr;
    LimDisplay* lim_ = nullptr;
    VoiceDisplay* voices_ = nullptr;
    std::unique_ptr<SkinNode> skinRoot_;
    // The skin files, decoded once and kept for the next open (shared with other instances).
    std::shared_ptr<const psdlite::PsdDocument> skinFiles_[3]; // fonts, panel, knobs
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
