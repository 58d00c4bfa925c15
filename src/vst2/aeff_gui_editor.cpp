/*
 * Pumps the editor's frame from the host's idle inside a Busy scope, so that a close or reopen the
 * host asks for meanwhile is only noted by deferOpen or deferClose; runDeferred carries it out
 * once the outermost scope ends, closing first and then opening with the remembered parent.
 */
#include "vst2/aeff_gui_editor.h"

#include "gui/frame.h"

int32_t AEffGUIEditor::knobMode_ = 0;

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {}

AEffGUIEditor::~AEffGUIEditor() {
    // A derived editor normally gives its frame back in close; never leak one left behind.
    if (frame) frame->forget();
    frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** r) {
    if (!r) return false;
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parent) {
    systemWindow = parent;
    isOpen_.store(true, std::memory_order_release);
    return true;
}

void AEffGUIEditor::close() {
    isOpen_.store(false, std::memory_order_release);
    systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
    if (!frame) return;
    // A close the host asks for inside frame->idle runs only when this scope ends, after idle has
    // returned.
    const Busy busy(*this);
    frame->idle();
}

bool AEffGUIEditor::deferOpen(void* parent) {
    // Outside any Busy scope the caller opens at once.
    if (busy_ == 0) return false;
    deferred_ = Deferred::kReopen;
    deferredParent_ = parent;
    isOpen_.store(true, std::memory_order_release);
    if (frame) frame->stopInput();
    return true;
}

bool AEffGUIEditor::deferClose() {
    if (busy_ == 0) return false;
    deferred_ = Deferred::kClose;
    isOpen_.store(false, std::memory_order_release);
    if (frame) frame->stopInput();
    return true;
}

void AEffGUIEditor::runDeferred() {
    // Cleared before the calls, so closeRequested answers false inside the derived close and open,
    // and busy_ being 0 makes them run at once.
    const Deferred what = deferred_;
    deferred_ = Deferred::kNone;
    close();
    if (what == Deferred::kReopen) open(deferredParent_);
}

bool AEffGUIEditor::setKnobMode(int32_t mode) {
    knobMode_ = mode;
    return true;
}

void AEffGUIEditor::beginEdit(int32_t index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->beginEdit(index);
}

void AEffGUIEditor::endEdit(int32_t index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->endEdit(index);
}
