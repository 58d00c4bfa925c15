#include "editor/gui_editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/data_files.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/displays.h"
#include "editor/editor_host.h"
#include "editor/psd_reader.h"
#include "editor/skin_tree.h"
#include "engine/synth_engine.h"
#include "gui/frame.h"
#include "os/message.h"
#include "os/module_hold.h"

namespace {

constexpr const char* kFontNames[3] = {"smallFont", "mediumFont", "bigFont"};
constexpr const char* kKnobNames[4] = {"knob0", "knob1", "knob2", "knob3"};
constexpr const char* kMissingFiles =
    "Brume can not show it's GUI since there are files missing. Did you keep the "
    ".psd-files in the 'skin' folder?";

// The leading decimal number of text (0 when there is none), as the C runtime reads it.
double leadingNumber(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// Whether writing the normalised value x leaves the parameter as it is: x is what the parameter
// shows, or stands for the value it holds.
bool leavesValue(const Parameter& p, float x) {
    return x == p.getNormalized() || p.fromNormalized(limitNormalized(x)) == p.getValue();
}

// The text without the blanks around it.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

} // namespace

float parseTypedValue(const char* text) {
    if (!text) return 0.0f;
    const std::string s(text);
    for (const char op : {'/', '*', '+', '-'}) {
        const size_t at = s.find(op);
        if (at == std::string::npos) continue;
        const double a = leadingNumber(s.substr(0, at));
        const double b = leadingNumber(s.substr(at + 1));
        switch (op) {
        case '/': return static_cast<float>(a / std::max(b, 1.1920928955078125e-7));
        case '*': return static_cast<float>(a * b);
        case '+': return static_cast<float>(a + b);
        default: return static_cast<float>(a - b);
        }
    }
    return static_cast<float>(leadingNumber(s));
}

float typedValue(const Parameter& parameter, const char* text) {
    if (!text) return 0.0f;
    // A permutation shows all its options at once: no single option text stands for its value.
    if (parameter.curve == CurveStepped && parameter.hasOptions() && !parameter.isPermutation) {
        const std::string typed = trimmed(text);
        for (int k = 0; k < parameter.optionCount(); ++k)
            if (const char* option = parameter.optionText(k);
                option && typed.size() == std::strlen(option) && endsWithNoCase(typed, option))
                return static_cast<float>(k);
    }
    return parseTypedValue(text);
}

// Windows has system dialogs for the browser's questions; elsewhere the kit draws its own.
static std::unique_ptr<PresetDialogs> createPlatformDialogs() {
#ifdef _WIN32
    return createSystemDialogs();
#else
    return createKitDialogs();
#endif
}

GuiEditor::GuiEditor(AudioEffect* effect) : AEffGUIEditor(effect), dialogs_(createPlatformDialogs()) {
    banks_.reserve(32);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = kHeight;
    rect.right = kWidth;
    if (const ParameterRegistry* r = registry()) {
        dirtyCount_ = static_cast<size_t>(r->size());
        dirtyBits_ = std::make_unique<std::atomic<uint8_t>[]>(dirtyCount_);
        for (size_t i = 0; i < dirtyCount_; ++i) dirtyBits_[i].store(0, std::memory_order_relaxed);
    }
}

GuiEditor::~GuiEditor() {
    teardown();
}

EditorHost* GuiEditor::plugin() const {
    return dynamic_cast<EditorHost*>(effect);
}

SynthEngine* GuiEditor::engine() const {
    EditorHost* host = plugin();
    return host ? host->getEngine() : nullptr;
}

ParameterRegistry* GuiEditor::registry() const {
    SynthEngine* e = engine();
    return e ? e->registry : nullptr;
}

CControl* GuiEditor::control(int index) const {
    return index >= 0 && static_cast<size_t>(index) < controls_.size() ? controls_[static_cast<size_t>(index)]
                                                                       : nullptr;
}

bool GuiEditor::onEditorThread() const {
    return editorThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool GuiEditor::open(void* parent) {
    // Asked from inside the editor's own work (the host rebuilds its window from a callback): the
    // window opens when that work is through.
    if (deferOpen(parent)) {
        windowOpen_.store(false, std::memory_order_release);
        return true;
    }
    // A host may skip close after a failed open: whatever is left goes first.
    teardown();
    AEffGUIEditor::open(parent);
    editorThread_.store(std::this_thread::get_id(), std::memory_order_release);
    ParameterRegistry* reg = registry();
    if (!reg) return false;

    // The skin files as decoded at an earlier open, or by another instance; read when there is none
    // yet, or when the last read found no layers.
    auto skinFile = [&](int k, const char* fileName) -> const psdlite::PsdDocument& {
        if (!skinFiles_[k] || skinFiles_[k]->layers.empty())
            skinFiles_[k] = psdlite::PsdDocument::shared(fileName);
        return *skinFiles_[k];
    };
    {
        const psdlite::PsdDocument& fonts = skinFile(0, "tolvar_brume_skin_fonts.psd");
        for (int k = 0; k < 3; ++k)
            if (const psdlite::PsdLayer* layer = fonts.findLayer(kFontNames[k]))
                fonts_[k] = std::make_unique<GlyphSet>(buildGlyphSet(layer->image));
    }
    const psdlite::PsdDocument& skin = skinFile(1, "tolvar_brume_skin.psd");
    controls_.assign(static_cast<size_t>(reg->size()), nullptr);
    skinRoot_ = std::make_unique<SkinNode>();
    buildSkinTree(*skinRoot_, *reg, skin);
    const CRect& b = skinRoot_->bounds;
    frame = new CFrame(CRect(0, 0, b.width(), b.height()), parent, this);
    {
        const psdlite::PsdDocument& knobs = skinFile(2, "tolvar_brume_skin_knobs.psd");
        for (int k = 0; k < 4; ++k)
            if (!knobs_[k])
                if (const psdlite::PsdLayer* layer = knobs.findLayer(kKnobNames[k]))
                    knobs_[k] = makeBitmap(frame, layer->image, nullptr);
    }
    if (!fonts_[1]) {
        auto* label = new CLabel(CRect(0, 0, b.width(), b.height()), kMissingFiles);
        label->setDirty();
        frame->addView(label);
        return false;
    }

    skinRoot_->buildViews(*this, *reg, frame, true, nullptr, nullptr, skinFiles_[1]);
    frame->addView(skinRoot_->container);

    // The editor's own views on their named elements.
    auto place = [&](const char* name, CRect& r) -> CViewContainer* {
        const SkinNode* owner = nullptr;
        if (!skinRoot_->findElement(name, *reg, owner, r) || !owner) return nullptr;
        return owner->container;
    };
    CRect r;
    if (CViewContainer* c = place("BIGSLIDER_VALUE", r)) {
        r = elementViewRect("BIGSLIDER_VALUE", r);
        bigSliderValue_ = new CTextEdit(r, this, kTagBigSliderValue, "Big Slider Value", nullptr, 0);
        bigSliderValue_->setBackColor(kTransparentCColor);
        bigSliderValue_->setFrameColor(kTransparentCColor);
        bigSliderValue_->setFontColor(kValueTextColour);
        bigSliderValue_->setHoriAlign(kLeftText);
        bigSliderValue_->setStyle(kNoFrame);
        bigSliderValue_->setDirty();
        c->addView(bigSliderValue_);
    }
    if (CViewContainer* c = place("BIGSLIDER_DESC", r)) {
        bigSliderDesc_ = new CLabel(r, "Big Slider");
        bigSliderDesc_->setBackColor(kTransparentCColor);
        bigSliderDesc_->setFontColor(kDescriptionTextColour);
        bigSliderDesc_->setDirty();
        c->addView(bigSliderDesc_);
    }
    if (CViewContainer* c = place("BIG SLIDER", r)) {
        bigSlider_ = new MegaSlider(r, this, kTagBigSlider, 24, 600, 0.5f);
        bigSlider_->setValue(0.5f);
        bigSlider_->setDirty();
        c->addView(bigSlider_);
    }
    for (int k = 0; k < 4; ++k) {
        const std::string name = std::string("CC Learn ") + static_cast<char>('A' + k);
        if (CViewContainer* c = place(name.c_str(), r)) {
            learn_[k] = new MegaKick(r, this, kTagLearnA - k, true);
            learn_[k]->setDirty();
            c->addView(learn_[k]);
        }
    }
    SynthEngine* e = engine();
    if (CViewContainer* c = place("VU_DISP", r)) {
        vu_ = new VUDisplay(r, e);
        vu_->setDirty();
        c->addView(vu_);
    }
    if (CViewContainer* c = place("LIM_DISP", r)) {
        lim_ = new LimDisplay(r, e);
        lim_->setDirty();
        c->addView(lim_);
    }
    if (CViewContainer* c = place("VOICE_DISP", r)) {
        voices_ = new VoiceDisplay(r, e, editorSampleMapLoadProgress);
        voices_->setDirty();
        c->addView(voices_);
    }
    auto menu = [&](const char* name, int32_t tag) -> COptionMenu* {
        CViewContainer* c = place(name, r);
        if (!c) return nullptr;
        r = elementViewRect(name, r);
        auto* m = tag == kTagProgram ? new SpecialOptionMenu(r, this, tag)
                                     : new COptionMenu(r, this, tag, nullptr, nullptr, kCheckStyle);
        // Long bank and program names keep their beginning in sight.
        m->setHoriAlign(kLeftText);
        m->setDirty();
        c->addView(m);
        return m;
    };
    bankMenu_ = menu("BANK_LOAD", kTagBank);
    categoryMenu_ = menu("CAT_LOAD", kTagCategory);
    programMenu_ = static_cast<SpecialOptionMenu*>(menu("PROGRAM_LOAD", kTagProgram));
    auto button = [&](const char* name, int32_t tag) -> MegaKick* {
        CViewContainer* c = place(name, r);
        if (!c) return nullptr;
        r = elementViewRect(name, r);
        auto* b = new MegaKick(r, this, tag, false);
        b->setDirty();
        c->addView(b);
        return b;
    };
    previous_ = button("PROGRAM_PREV", kTagPrevious);
    next_ = button("PROGRAM_NEXT", kTagNext);
    save_ = button("PROGRAM_SAVE", kTagSave);
    if (e) {
        for (int k = 0; k < 12; ++k) {
            const std::string name = "O" + std::to_string(k / 3) + "WaveDisplay" + std::to_string(k % 3);
            if (CViewContainer* c = place(name.c_str(), r)) {
                const int position = k % 3 == 0 ? 0 : (k % 3 == 1 ? 63 : -1);
                waves_[k] = new WaveDisplay(r, &e->patch.oscillators[k / 3], position);
                waves_[k]->setDirty();
                c->addView(waves_[k]);
            }
        }
        for (int k = 0; k < 8; ++k) {
            const std::string name = "EG" + std::to_string(k) + "AdsrDisplay";
            if (CViewContainer* c = place(name.c_str(), r)) {
                envelopes_[k] = new AdsrDisplay(r, &e->patch.envelopes[k], fonts_[0].get());
                envelopes_[k]->setDirty();
                c->addView(envelopes_[k]);
            }
        }
    }

    // Selections that arrived while the window was closed (or before) are stale.
    ringRead_.store(ringWrite_.load(std::memory_order_acquire), std::memory_order_release);
    programText_.clear();
    scanPresets();
    {
        char name[65];
        name[0] = 0;
        if (EditorHost* host = plugin()) host->getProgramNameFull(name);
        selectProgramByName(name);
        setOverride(std::string("*") + name + "*");
    }

    skinRoot_->updatePages(*reg, nullptr);
    if (engine()) engine()->clearTabsChanged();
    frame->setDirty();
    for (size_t i = 0; i < dirtyCount_; ++i) dirtyBits_[i].store(0, std::memory_order_relaxed);
    dirtyAll_.store(false);
    windowOpen_.store(true, std::memory_order_release);
    applyUpdate(current_ >= 0 ? current_ : 0);
    return true;
}

CRect GuiEditor::elementViewRect(const std::string& name, const CRect& rect) {
    CRect r = rect;
    if (name == "BIGSLIDER_VALUE") r.extend(3, 3);
    for (const char* browser :
         {"BANK_LOAD", "CAT_LOAD", "PROGRAM_LOAD", "PROGRAM_PREV", "PROGRAM_NEXT", "PROGRAM_SAVE"})
        if (name == browser) r.inset(1, 1);
    return r;
}

void GuiEditor::teardown() {
    windowOpen_.store(false, std::memory_order_release);
    // An open question goes without an answer: its views go with the frame.
    if (dialogs_) dialogs_->dismiss();
    if (std::unique_ptr<SkinNode> root = std::move(skinRoot_)) {
        if (frame && root->container && frame->isChild(root->container))
            frame->removeView(root->container, false);
        root->destroyViews(nullptr, controls_);
    }
    for (CBitmap*& strip : knobs_) {
        if (strip) strip->forget();
        strip = nullptr;
    }
    if (frame) {
        frame->forget();
        frame = nullptr;
    }
    for (auto& f : fonts_) f.reset();
    controls_.clear();
    bigSliderDesc_ = nullptr;
    bigSliderValue_ = nullptr;
    bankMenu_ = categoryMenu_ = nullptr;
    programMenu_ = nullptr;
    previous_ = next_ = save_ = nullptr;
    bigSlider_ = nullptr;
    for (WaveDisplay*& w : waves_) w = nullptr;
    for (AdsrDisplay*& a : envelopes_) a = nullptr;
    vu_ = nullptr;
    lim_ = nullptr;
    voices_ = nullptr;
    for (MegaKick*& k : learn_) k = nullptr;
}

void GuiEditor::close() {
    // Asked from inside the editor's own work: the window goes when that work is through, and until
    // then nothing more of it is shown or answered.
    if (deferClose()) {
        windowOpen_.store(false, std::memory_order_release);
        return;
    }
    teardown();
    AEffGUIEditor::close();
}

void GuiEditor::idle() {
    // The window belongs to the thread that opened it: an idle from any other thread draws nothing
    // and touches nothing of it. Nor does one that the host calls from inside a callback after it
    // asked for the window to close.
    if (!onEditorThread() || !frame || closeRequested()) return;
    // The host may close the window, or close and open it again, from inside any call the editor
    // makes here: automation and display updates while it loads a program or handles a click, the
    // message loop of a system dialog. Each step that can lead there is followed by a look at
    // whether it did; the close itself happens when idle is through.
    const Busy busy(*this);
    applyPending();
    if (closeRequested()) return;
    refreshDisplays();
    refreshLearnButtons();
    pollDialogs();
    if (closeRequested()) return;
    showWaitingMessage();
    AEffGUIEditor::idle();
}

void GuiEditor::pollDialogs() {
    if (!dialogs_ || !dialogs_->busy()) return;
    // A system dialog runs a message loop of its own, in which the host may remove the plug-in
    // (effClose) and unload the module: the module stays loaded until the dialog has returned into
    // it, and for good when no instance is left open then, since the host may have let go of it.
    os::ModuleHold hold;
    dialogs_->poll();
    if (!AudioEffect::anyInstanceOpen()) hold.keep();
}

void GuiEditor::showWaitingMessage() {
    // Where the system shows no message boxes, the window shows the messages, one at a time.
    if (os::kSystemShowsMessages || !frame || !dialogs_ || dialogs_->busy()) return;
    os::Message message;
    if (os::takeMessage(message)) dialogs_->tell(frame, message.text, message.caption);
}

void GuiEditor::refreshLearnButtons() {
    SynthEngine* e = engine();
    if (!e) return;
    const int slot = e->learnPending.load(std::memory_order_acquire);
    if (slot == shownLearnSlot_) return;
    shownLearnSlot_ = slot;
    // The learned controllers reach their four parameters, but the parameter the musician chose
    // stays the current one: the big slider and a value being typed keep acting on it.
    const int current = current_;
    for (int j = 0; j < 4; ++j) {
        if (learn_[j]) {
            learn_[j]->setValue(j == slot ? 1.0f : 0.0f);
            learn_[j]->setDirty();
        }
        const int index = e->firstLearnParameter + j;
        if (CControl* c = control(index)) setParameter(index, (e->learned[j] + 0.5f) / (c->getMax() + 1.0f));
    }
    if (current_ != current) {
        current_ = current;
        updateParameter(current_);
    }
}

void GuiEditor::valueChanged(CControl* control) {
    if (!control) return;
    control->setDirty();
    const float max = control->getMax();
    // A control whose maximum is 0 or less (a one-entry menu, a tab bar without tabs) answers 0.
    const float value = max > 0.0f ? control->getValue() / max : 0.0f;
    const int32_t tag = control->getTag();
    // A click that leaves the value as it is (a knob clicked without a drag, the selected tab)
    // makes the parameter current and changes nothing: no write, no automation, no "changed" mark.
    if (tag >= 0)
        if (const ParameterRegistry* reg = registry();
            reg && reg->at(tag) && leavesValue(*reg->at(tag), value)) {
            current_ = tag;
            updateParameter(tag);
            return;
        }
    setParameter(tag, value);
    if (tag >= 0 && effect) effect->setParameterAutomated(tag, value);
}

void GuiEditor::setParameter(int32_t tag, float value) {
    if (!effect) return;
    ParameterRegistry* reg = registry();
    if (tag >= 0) {
        current_ = tag;
        effect->setParameter(tag, value);
        commonTail(tag, value);
        return;
    }
    switch (tag) {
    case kTagBigSlider:
        effect->setParameter(current_, value);
        commonTail(tag, value);
        return;
    case kTagBigSliderValue: {
        const Parameter* p = reg ? reg->at(current_) : nullptr;
        const char* text = bigSliderValue_ ? bigSliderValue_->getText() : "";
        const float normalized = p ? limitNormalized(p->toNormalized(typedValue(*p, text))) : 0.0f;
        effect->setParameter(current_, normalized);
        commonTail(tag, normalized);
        return;
    }
    case kTagBank:
        if (bankMenu_) {
            bankMenu_->setDirty();
            bank_ = std::max(0, static_cast<int>(bankMenu_->getCurrentIndex()));
            fillCategoryMenu();
            loadSelectedProgram();
        }
        return;
    case kTagCategory:
        if (categoryMenu_) {
            categoryMenu_->setDirty();
            category_ = std::max(0, static_cast<int>(categoryMenu_->getCurrentIndex()));
            fillProgramMenu(false);
            loadSelectedProgram();
        }
        return;
    case kTagProgram:
        if (programMenu_) program_ = std::max(0, static_cast<int>(programMenu_->getCurrentIndex()));
        loadSelectedProgram();
        return;
    case kTagPrevious: stepProgram(-1); return;
    case kTagNext: stepProgram(1); return;
    case kTagSave:
        if (save_) save_->setValue(0.0f);
        saveProgram();
        return;
    default: break;
    }
    if (tag <= kTagLearnA && tag >= kTagLearnD) {
        const int slot = kTagLearnA - tag;
        if (SynthEngine* e = engine()) e->learnPending.store(slot, std::memory_order_release);
        for (int j = 0; j < 4; ++j)
            if (j != slot && learn_[j]) {
                learn_[j]->setValue(0.0f);
                learn_[j]->setDirty();
            }
        return;
    }
    commonTail(tag, value);
}

void GuiEditor::commonTail(int32_t tag, float value) {
    if (!frame || !skinRoot_) return;
    if (tag < 0)
        if (CControl* c = control(current_)) {
            c->setValue(value);
            c->setDirty();
        }
    if (bigSlider_) {
        bigSlider_->setValue(value);
        bigSlider_->setDirty();
    }
    if (SynthEngine* e = engine()) e->reloadSampleMaps();
    // An edit of a patch parameter marks the program as changed.
    const ParameterRegistry* reg = registry();
    const Parameter* p = reg ? reg->at(current_) : nullptr;
    if (p && !p->isGlobal && programText_.empty()) {
        char name[65];
        name[0] = 0;
        if (EditorHost* host = plugin()) host->getProgramNameFull(name);
        setOverride(std::string("* ") + name + " *");
    }
    inTail_ = true;
    updateParameter(current_);
    inTail_ = false;
}

void GuiEditor::updateParameter(int index) {
    if (!windowOpen_.load(std::memory_order_acquire)) return;
    if (onEditorThread()) {
        applyUpdate(index);
        return;
    }
    if (index < 0)
        dirtyAll_.store(true, std::memory_order_release);
    else if (static_cast<size_t>(index) < dirtyCount_)
        dirtyBits_[static_cast<size_t>(index)].store(1, std::memory_order_release);
    else
        return;
    anyDirty_.store(true, std::memory_order_release);
}

void GuiEditor::applyUpdate(int index) {
    if (!frame || !skinRoot_) return;
    ParameterRegistry* reg = registry();
    SynthEngine* e = engine();
    if (!reg || !e) return;
    if (e->takeTabsChanged()) {
        skinRoot_->updatePages(*reg, nullptr);
        frame->setDirty();
    }
    markStaleDisplays();
    if (controls_.size() == static_cast<size_t>(reg->size())) {
        auto refresh = [&](int i) {
            CControl* c = controls_[static_cast<size_t>(i)];
            if (!c) return;
            c->setValue(c->getMax() * reg->parameters[static_cast<size_t>(i)]->getNormalized());
            c->setDirty();
        };
        if (index < 0)
            for (int i = 0; i < reg->size(); ++i) refresh(i);
        else if (index < reg->size())
            refresh(index);
    }
    const Parameter* p = reg->at(current_);
    if (!p) return;
    // Outside the tail of a control change the big slider follows its parameter (automation,
    // programs); inside it, it keeps the value the control gave.
    if (bigSlider_ && !inTail_ && (index < 0 || index == current_)) {
        bigSlider_->setValue(p->getNormalized());
        bigSlider_->setDirty();
    }
    if (bigSliderDesc_) bigSliderDesc_->setText(p->nameTemplate());
    if (bigSliderValue_ && !bigSliderValue_->isEditing()) {
        std::ostringstream text;
        p->writeDisplay(text);
        std::string shown = text.str();
        if (shown.size() > 511) shown.resize(511);
        bigSliderValue_->setText(shown.c_str());
    }
}

void GuiEditor::setProgramText(const char* text) {
    const std::string value = text ? text : "";
    if (onEditorThread()) {
        setOverride(value);
        return;
    }
    std::lock_guard<std::mutex> lock(textMutex_);
    pendingText_ = value;
    textPending_.store(true, std::memory_order_release);
}

void GuiEditor::applyPending() {
    for (uint32_t r = ringRead_.load(std::memory_order_relaxed);
         r != ringWrite_.load(std::memory_order_acquire); ++r) {
        handleSelection(ring_[r % kRingSize]);
        ringRead_.store(r + 1, std::memory_order_release);
    }
    if (anyDirty_.exchange(false, std::memory_order_acq_rel)) {
        if (dirtyAll_.exchange(false, std::memory_order_acq_rel)) {
            for (size_t i = 0; i < dirtyCount_; ++i) dirtyBits_[i].store(0, std::memory_order_relaxed);
            applyUpdate(-1);
        } else {
            for (size_t i = 0; i < dirtyCount_; ++i)
                if (dirtyBits_[i].exchange(0, std::memory_order_acq_rel)) applyUpdate(static_cast<int>(i));
        }
    }
    if (textPending_.exchange(false, std::memory_order_acq_rel)) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            text = pendingText_;
        }
        setOverride(text);
    }
}

void GuiEditor::queueSelection(SelectKind kind, int number) {
    if (!windowOpen_.load(std::memory_order_acquire)) return;
    const uint32_t w = ringWrite_.load(std::memory_order_relaxed);
    if (w - ringRead_.load(std::memory_order_acquire) >= kRingSize) return; // full: dropped
    ring_[w % kRingSize] = {kind, static_cast<uint8_t>(number & 0x7F)};
    ringWrite_.store(w + 1, std::memory_order_release);
}

void GuiEditor::handleSelection(const Selection& selection) {
    switch (selection.kind) {
    case kSelectBank: browseBank(selection.number); break;
    case kSelectCategory: browseCategory(selection.number); break;
    default: browseProgram(selection.number); break;
    }
}

void GuiEditor::setOverride(const std::string& text) {
    programText_ = text;
    if (programMenu_) {
        programMenu_->setOverrideText(text);
        programMenu_->setDirty();
    }
}

void GuiEditor::refreshDisplays() {
    if (voices_) voices_->refresh();
    if (vu_) vu_->refresh();
    if (lim_) lim_->refresh();
}

void GuiEditor::markStaleDisplays() {
    SynthEngine* e = engine();
    if (!e) return;
    for (int k = 0; k < 12; ++k) {
        WaveDisplay* w = waves_[k];
        if (!w) continue;
        OscillatorShared& block = *w->block();
        // The audio side clears these bytes when it renders the oscillator; until then every
        // refresh asks for a new picture. The block's display tables are dropped once per new
        // picture (its three displays share them).
        if (block.shapeChanged.load(std::memory_order_acquire) ||
            block.displayChanged.load(std::memory_order_acquire)) {
            if (w->markStale()) block.morphTable.invalidateDisplayTables();
            w->setDirty();
        }
    }
    for (int k = 0; k < 8; ++k)
        if (envelopes_[k] && e->patch.envelopes[k].changed.exchange(0, std::memory_order_acq_rel)) {
            envelopes_[k]->markStale();
            envelopes_[k]->setDirty();
        }
}

void GuiEditor::selectProgram(int program) {
    queueSelection(kSelectProgram, program);
}

void GuiEditor::selectBank(int bank) {
    queueSelection(kSelectBank, bank);
}

void GuiEditor::selectCategory(int category) {
    queueSelection(kSelectCategory, category);
}
