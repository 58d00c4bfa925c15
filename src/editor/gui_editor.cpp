#include "editor/gui_editor.h"

namespace {
constexpr int16_t kEditorWidth = 1021;
constexpr int16_t kEditorHeight = 715;
} // namespace

GuiEditor::GuiEditor(AudioEffect* effect) : AEffEditor(effect) {
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = kEditorHeight;
    rect_.right = kEditorWidth;
}

GuiEditor::~GuiEditor() = default;

bool GuiEditor::getRect(ERect** rect) {
    if (!rect) return false;
    *rect = &rect_;
    return true;
}

// No window can be built yet: opening fails, so the host shows none.
bool GuiEditor::open(void*) {
    return false;
}

void GuiEditor::close() {
    systemWindow = nullptr;
}

void GuiEditor::updateParameter(int) {}

void GuiEditor::setProgramText(const char*) {}

void GuiEditor::selectProgram(int) {}

void GuiEditor::selectBank(int) {}

void GuiEditor::selectCategory(int) {}
