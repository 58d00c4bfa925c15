// The preset browser's questions asked through the system's dialogs (gui/dialogs.h).
#include "editor/preset_dialogs.h"
#include "gui/dialogs.h"
#include "gui/frame.h"

namespace {

class SystemDialogs : public PresetDialogs {
public:
    void askSaveFileName(CFrame* frame, const std::string& path, PathAnswer answer) override {
        gui::SaveFileRequest request;
        request.owner = frame ? frame->getNativeWindow() : 0;
        request.title = "Save Preset";
        const size_t cut = path.rfind('\\');
        request.folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        request.name = cut == std::string::npos ? path : path.substr(cut + 1);
        request.extension = "brz";
        request.filterLabel = "Tolvar Brume presets";
        const std::string chosen = gui::askSaveFileName(request);
        if (answer) answer(!chosen.empty(), chosen);
    }
    void askYesNo(CFrame* frame, const std::string& text, YesNoAnswer answer) override {
        const bool yes = gui::askYesNo(frame ? frame->getNativeWindow() : 0, text, "Tolvar Brume");
        if (answer) answer(yes);
    }
};

} // namespace

std::unique_ptr<PresetDialogs> createSystemDialogs() {
    return std::make_unique<SystemDialogs>();
}
