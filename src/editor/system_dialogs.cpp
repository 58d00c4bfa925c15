// The preset browser's questions asked through the system's dialogs (gui/dialogs.h).
//
// The system's dialogs are modal: they run a message loop of their own until the user answers, and
// the host's windows keep working meanwhile, so the host may close the editor (or open it anew)
// from inside one. A question is therefore only noted where it is asked (inside the kit's event
// handling, which a close would pull from under it) and asked at the next poll, from the editor's
// idle; when the window was closed during the dialog, its answer is dropped.
#include <utility>

#include "editor/preset_dialogs.h"
#include "gui/dialogs.h"
#include "gui/frame.h"

namespace {

class SystemDialogs : public PresetDialogs {
public:
    void askSaveFileName(CFrame* frame, const std::string& path, PathAnswer answer) override {
        pending_ = {};
        pending_.owner = frame ? frame->getNativeWindow() : 0;
        pending_.text = path;
        pending_.pathAnswer = std::move(answer);
    }
    void askYesNo(CFrame*, const std::string& text, YesNoAnswer answer) override {
        pending_ = {};
        pending_.text = text;
        pending_.yesNoAnswer = std::move(answer);
    }
    bool busy() const override { return asking_ || pending_.pathAnswer || pending_.yesNoAnswer; }
    void dismiss() override {
        pending_ = {};
        ++window_;
    }
    bool poll() override {
        if (asking_ || !(pending_.pathAnswer || pending_.yesNoAnswer)) return false;
        Question question = std::move(pending_);
        pending_ = {};
        const unsigned window = window_;
        asking_ = true;
        std::string chosen;
        bool yes = false;
        if (question.pathAnswer)
            chosen = gui::askSaveFileName(saveRequest(question.owner, question.text));
        else
            // The overwrite question has no owner window.
            yes = gui::askYesNo(0, question.text, "Tolvar Brume");
        asking_ = false;
        if (window != window_) return true; // closed meanwhile: nothing of the answer is used
        if (question.pathAnswer)
            question.pathAnswer(!chosen.empty(), chosen);
        else
            question.yesNoAnswer(yes);
        return true;
    }

private:
    struct Question {
        uintptr_t owner = 0;
        std::string text;
        PathAnswer pathAnswer;
        YesNoAnswer yesNoAnswer;
    };

    static gui::SaveFileRequest saveRequest(uintptr_t owner, const std::string& path) {
        gui::SaveFileRequest request;
        request.owner = owner;
        request.title = "Save Preset";
        const size_t cut = path.rfind('\\');
        request.folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        request.name = cut == std::string::npos ? path : path.substr(cut + 1);
        request.extension = "brz";
        request.filters = {{"Brume Presets (*.brz)", "*.brz"}, {"All Files (*.*)", "*.*"}};
        return request;
    }

    Question pending_;
    bool asking_ = false;
    unsigned window_ = 0; // counts the closes: an answer is used only in the window that asked
};

} // namespace

std::unique_ptr<PresetDialogs> createSystemDialogs() {
    return std::make_unique<SystemDialogs>();
}
