// The kit's modal dialogs for the preset browser (see preset_dialogs.h).
//
// A dialog is a container over the whole frame, added on top of everything else, so every click
// lands on it; its panel in the middle holds the question and its buttons. A press only records
// the answer: the dialog is taken down and the answer delivered by poll (the editor's idle), never
// from inside the kit's own mouse handling, whose views the answer would remove.
#include <algorithm>
#include <string>
#include <vector>

#include "editor/kit_dialogs.h"
#include "gui/draw_context.h"
#include "gui/frame.h"
#include "gui/kit_font.h"
#include "os/path.h"

namespace {

constexpr int kPanelWidth = 560;
constexpr int kLineHeight = 16;

// A push button with a title.
class DialogButton : public CControl {
public:
    DialogButton(const CRect& size, CControlListener* listener, int32_t tag, const char* title)
        : CControl(size, listener, tag), title_(title) {}
    void draw(CDrawContext* context) override {
        context->setFillColor(CColor(70, 76, 84));
        context->fillRect(size_);
        context->setFrameColor(CColor(160, 168, 176));
        context->drawRect(size_);
        context->setFontColor(kWhiteCColor);
        context->drawString(title_.c_str(), size_, kCenterText);
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint&, int32_t buttons) override {
        if (!(buttons & (kLButton | kRButton))) return kMouseEventNotHandled;
        notifyListener();
        return kMouseEventHandled;
    }

private:
    std::string title_;
};

// The save dialog's name field: Return answers OK and Escape Cancel, as the buttons do.
class NameField : public CTextEdit {
public:
    NameField(const CRect& size, KitDialogs* dialogs, const char* text)
        : CTextEdit(size, dialogs, KitDialogs::kField, text), dialogs_(dialogs) {}
    bool onKeyDown(const CKeyEvent& key) override {
        if (!isEditing() || (key.virt != kKeyReturn && key.virt != kKeyEscape))
            return CTextEdit::onKeyDown(key);
        // The edit ends first (the field gives the keyboard back), then the dialog takes its answer.
        CTextEdit::onKeyDown(key);
        dialogs_->press(key.virt == kKeyReturn);
        return true;
    }

private:
    KitDialogs* dialogs_;
};

// Lines of text, drawn left-aligned one below the other.
class TextLines : public CView {
public:
    TextLines(const CRect& size, std::vector<std::string> lines) : CView(size), lines_(std::move(lines)) {}
    void draw(CDrawContext* context) override {
        context->setFontColor(CColor(226, 232, 236));
        CRect line(size_.left, size_.top, size_.right, size_.top + kLineHeight);
        for (const std::string& text : lines_) {
            context->drawString(text.c_str(), line, kLeftText);
            line.offset(0, kLineHeight);
        }
        setDirty(false);
    }

private:
    std::vector<std::string> lines_;
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The folder part of a logical path ("" when there is no '\').
std::string folderOf(const std::string& logical) {
    const size_t at = logical.rfind('\\');
    return at == std::string::npos ? std::string() : logical.substr(0, at);
}

} // namespace

std::string shortenInMiddle(const std::string& text, CCoord width) {
    if (kitfont::textWidth(text.c_str()) <= width) return text;
    // The characters' first bytes (UTF-8 as the font reads it).
    std::vector<size_t> starts;
    for (const char* p = text.c_str(); *p;) {
        starts.push_back(static_cast<size_t>(p - text.c_str()));
        kitfont::nextCodePoint(p);
    }
    starts.push_back(text.size());
    const size_t count = starts.size() - 1;
    if (count == 0) return text;
    // k characters kept around the "...": the widest k that fits, half of them from each end.
    auto shortened = [&](size_t k) {
        const size_t head = (k + 1) / 2, tail = k / 2;
        return text.substr(0, starts[head]) + "..." + text.substr(starts[count - tail]);
    };
    size_t low = 0, high = count - 1;
    while (low < high) {
        const size_t k = (low + high + 1) / 2;
        if (kitfont::textWidth(shortened(k).c_str()) <= width)
            low = k;
        else
            high = k - 1;
    }
    return shortened(low);
}

KitDialogs::~KitDialogs() {
    dismiss();
}

CViewContainer* KitDialogs::openPanel(CFrame* frame, int panelHeight) {
    dismiss();
    if (!frame) return nullptr;
    frame_ = frame;
    const CCoord w = frame->getWidth(), h = frame->getHeight();
    overlay_ = new CViewContainer(CRect(0, 0, w, h), frame);
    overlay_->setBackgroundColor(CColor(0, 0, 0, 140));
    const CCoord pw = std::min<CCoord>(kPanelWidth, w), left = (w - pw) / 2, top = (h - panelHeight) / 2;
    auto* panel = new CViewContainer(CRect(left, top, left + pw, top + panelHeight), frame);
    panel->setBackgroundColor(CColor(40, 44, 50));
    overlay_->addView(panel);
    frame->addView(overlay_);
    return panel;
}

void KitDialogs::askSaveFileName(CFrame* frame, const std::string& path, PathAnswer answer) {
    CViewContainer* panel = openPanel(frame, 118);
    if (!panel) return;
    pathAnswer_ = std::move(answer);
    const CCoord pw = panel->getWidth();
    // The folder stands apart above the field, which holds the file name alone (selected, so that
    // typing replaces it); a typed name is saved in that folder.
    offeredFolder_ = folderOf(path);
    lines_ = {"Save preset as:", shortenInMiddle("Folder: " + os::displayPath(offeredFolder_), pw - 24)};
    panel->addView(new TextLines(CRect(12, 10, pw - 12, 10 + 2 * kLineHeight), lines_));
    field_ = new NameField(CRect(12, 54, pw - 12, 74), this, path.substr(path.rfind('\\') + 1).c_str());
    field_->setMaxLength(static_cast<int32_t>(kMaxPath));
    field_->setBackColor(CColor(20, 22, 26));
    field_->setFrameColor(CColor(120, 128, 136));
    field_->setFontColor(kWhiteCColor);
    field_->setHoriAlign(kLeftText);
    panel->addView(field_);
    okButton_ = new DialogButton(CRect(pw - 184, 84, pw - 100, 106), this, kOk, "OK");
    cancelButton_ = new DialogButton(CRect(pw - 92, 84, pw - 12, 106), this, kCancel, "Cancel");
    panel->addView(okButton_);
    panel->addView(cancelButton_);
    frame->setFocusView(field_);
    field_->selectAll();
}

bool KitDialogs::openText(CFrame* frame, const std::string& caption, const std::string& text, const char* ok,
                          const char* cancel) {
    std::vector<std::string> lines = splitLines(text);
    lines.insert(lines.begin(), caption);
    const int height = 10 + static_cast<int>(lines.size()) * kLineHeight + 44;
    CViewContainer* panel = openPanel(frame, height);
    if (!panel) return false;
    const CCoord pw = panel->getWidth();
    const CCoord textBottom = 10 + static_cast<CCoord>(lines.size()) * kLineHeight;
    // A line too long for the panel (a long path) is shortened in its middle.
    for (std::string& line : lines) line = shortenInMiddle(line, pw - 24);
    lines_ = lines;
    panel->addView(new TextLines(CRect(12, 10, pw - 12, textBottom), std::move(lines)));
    const CRect right(pw - 92, textBottom + 12, pw - 12, textBottom + 34);
    if (cancel) {
        okButton_ =
            new DialogButton(CRect(pw - 184, textBottom + 12, pw - 100, textBottom + 34), this, kOk, ok);
        cancelButton_ = new DialogButton(right, this, kCancel, cancel);
        panel->addView(cancelButton_);
    } else {
        okButton_ = new DialogButton(right, this, kOk, ok);
    }
    panel->addView(okButton_);
    return true;
}

void KitDialogs::askYesNo(CFrame* frame, const std::string& text, YesNoAnswer answer) {
    if (openText(frame, "Tolvar Brume", text, "Yes", "No")) yesNoAnswer_ = std::move(answer);
}

void KitDialogs::tell(CFrame* frame, const std::string& text, const std::string& caption) {
    openText(frame, caption, text, "OK", nullptr);
}

void KitDialogs::valueChanged(CControl* control) {
    if (!control || !overlay_ || pressed_ != kNone) return;
    if (control->getTag() == kOk || control->getTag() == kCancel) {
        pressed_ = control->getTag();
        // Typed text may still be open in the field: the value is read now, while the field lives.
        if (field_) typed_ = field_->getText();
    }
}

void KitDialogs::takeDown() {
    if (frame_ && overlay_) {
        if (frame_->getFocusView()) frame_->setFocusView(nullptr);
        frame_->removeView(overlay_, true);
    }
    overlay_ = nullptr;
    field_ = nullptr;
    okButton_ = cancelButton_ = nullptr;
    lines_.clear();
    frame_ = nullptr;
    pressed_ = kNone;
}

void KitDialogs::dismiss() {
    takeDown();
    pathAnswer_ = nullptr;
    yesNoAnswer_ = nullptr;
}

bool KitDialogs::poll() {
    if (!overlay_ || pressed_ == kNone) return false;
    const bool ok = pressed_ == kOk;
    std::string typed = typed_;
    PathAnswer pathAnswer = std::move(pathAnswer_);
    YesNoAnswer yesNoAnswer = std::move(yesNoAnswer_);
    pathAnswer_ = nullptr;
    yesNoAnswer_ = nullptr;
    const std::string offered = offeredFolder_;
    takeDown();
    if (pathAnswer) {
        if (typed.size() > kMaxPath) typed.resize(kMaxPath);
        std::string logical;
        if (ok && !typed.empty()) {
            // A name goes to the folder shown; a whole path typed or pasted is taken as it stands.
            logical = os::isAbsolutePath(typed) ? os::toLogicalPath(typed)
                                                : offered + "\\" + os::toLogicalPath(typed);
        }
        pathAnswer(ok && !logical.empty(), logical);
    } else if (yesNoAnswer) {
        yesNoAnswer(ok);
    }
    return true;
}

bool KitDialogs::press(bool ok) {
    if (!overlay_) return false;
    valueChanged(ok ? static_cast<CControl*>(okButton_) : static_cast<CControl*>(cancelButton_));
    return true;
}

std::unique_ptr<PresetDialogs> createKitDialogs() {
    return std::make_unique<KitDialogs>();
}
