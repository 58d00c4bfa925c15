// Mouse routing, double clicks, the text field, labels and the kit's live counters.
#include <gtest/gtest.h>

#include "test_gui_helpers.h"

#include <cmath>

using guitest::pixel;
using guitest::RecordingControl;
using guitest::RecordingListener;

namespace {

TEST(GuiControls, MouseGoesToTheTopmostViewInLocalCoordinatesAndIsCaptured) {
    RecordingListener listener;
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* container = new CViewContainer(CRect(20, 20, 80, 80), frame);
    auto* under = new RecordingControl(CRect(0, 0, 30, 30), &listener, 1);
    auto* over = new RecordingControl(CRect(10, 10, 30, 30), &listener, 2);
    container->addView(under);
    container->addView(over);
    frame->addView(container);

    frame->mouseDown(CPoint(35, 35), kLButton, 1000);
    ASSERT_EQ(over->downs.size(), 1u);
    EXPECT_EQ(over->downs[0], CPoint(15, 15));
    EXPECT_TRUE(under->downs.empty());
    // Moves and the release go to the pressed view even outside its rectangle.
    frame->mouseMoved(CPoint(90, 5), kLButton);
    frame->mouseUp(CPoint(90, 5), kLButton);
    ASSERT_EQ(over->moves.size(), 1u);
    EXPECT_EQ(over->moves[0], CPoint(70, -15));
    EXPECT_EQ(over->ups.size(), 1u);
    // After the release, moves reach nobody.
    frame->mouseMoved(CPoint(35, 35), 0);
    EXPECT_EQ(over->moves.size(), 1u);
    EXPECT_EQ(listener.controls.size(), 1u);
    EXPECT_EQ(listener.controls[0], over);

    // A disabled view lets the click through to the one beneath; a hidden one too.
    over->setMouseEnabled(false);
    frame->mouseDown(CPoint(35, 35), kLButton, 5000);
    EXPECT_EQ(under->downs.size(), 1u);
    over->setMouseEnabled(true);
    over->setVisible(false);
    frame->mouseDown(CPoint(35, 35), kLButton, 9000);
    EXPECT_EQ(under->downs.size(), 2u);
    frame->mouseUp(CPoint(35, 35), kLButton);

    // A mouseable area of its own: clicks outside the rectangle but inside the area count.
    under->setMouseableArea(CRect(0, 0, 60, 60));
    frame->mouseDown(CPoint(75, 75), kRButton | kControl, 20000);
    ASSERT_EQ(under->downs.size(), 3u);
    EXPECT_EQ(under->downButtons[2], kRButton | kControl);
    frame->forget();
}

TEST(GuiControls, DoubleClickByTimeAndDistance) {
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* control = new RecordingControl(CRect(0, 0, 100, 100));
    frame->addView(control);
    struct Press {
        CPoint where;
        int32_t buttons;
        uint64_t time;
        bool doubled;
    };
    const Press presses[] = {
        {{10, 10}, kLButton, 1000, false}, {{12, 13}, kLButton, 1300, true}, // within 400 ms and 4 pixels
        {{12, 13}, kLButton, 1500, false},                                   // a third press starts over
        {{12, 13}, kLButton, 2000, false},                                   // 500 ms later: too slow
        {{17, 13}, kLButton, 2100, false},                                   // 5 pixels away
        {{17, 13}, kRButton, 2200, false},                                   // another button
        {{17, 14}, kRButton, 2600, true},
    };
    for (const Press& p : presses) {
        frame->mouseDown(p.where, p.buttons, p.time);
        frame->mouseUp(p.where, p.buttons);
    }
    ASSERT_EQ(control->downButtons.size(), std::size(presses));
    for (size_t i = 0; i < std::size(presses); ++i)
        EXPECT_EQ((control->downButtons[i] & kDoubleClick) != 0, presses[i].doubled) << i;
    frame->forget();
}

TEST(GuiControls, ControlValueDirtinessAndClamping) {
    CControl control(CRect(0, 0, 10, 10));
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
    control.setValue(0.25f);
    EXPECT_TRUE(control.isDirty());
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
    control.setMax(2.0f);
    control.setValue(3.0f);
    control.bounceValue();
    EXPECT_EQ(control.getValue(), 2.0f);
    control.setValue(-1.0f);
    control.bounceValue();
    EXPECT_EQ(control.getValue(), 0.0f);
    // A NaN value is dirty once, not for ever.
    control.setValue(std::nanf(""));
    EXPECT_TRUE(control.isDirty());
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
}

struct TextEditFixture : ::testing::Test {
    void SetUp() override {
        frame = new CFrame(CRect(0, 0, 200, 100), nullptr, nullptr);
        edit = new CTextEdit(CRect(10, 10, 110, 30), &listener, -2, "0.50");
        frame->addView(edit);
    }
    void TearDown() override { frame->forget(); }
    void click() { frame->mouseDown(CPoint(50, 20), kLButton, ++time * 1000); }
    CFrame* frame = nullptr;
    CTextEdit* edit = nullptr;
    RecordingListener listener;
    uint64_t time = 1;
};

TEST_F(TextEditFixture, TypingEditsAtTheCaretAndReturnCommits) {
    frame->typeText("9"); // no focus yet: ignored
    EXPECT_STREQ(edit->getText(), "0.50");
    click();
    EXPECT_TRUE(edit->isEditing());
    EXPECT_EQ(frame->getFocusView(), edit);
    frame->typeText("\b\b\b\b2*3+1");
    EXPECT_STREQ(edit->getText(), "2*3+1");
    frame->keyDown({0, kKeyHome, 0});
    frame->typeText("-");
    frame->keyDown({0, kKeyEnd, 0});
    frame->keyDown({0, kKeyLeft, 0});
    frame->keyDown({0, kKeyDelete, 0});
    EXPECT_STREQ(edit->getText(), "-2*3+");
    EXPECT_TRUE(listener.controls.empty());
    frame->typeText("\n");
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(frame->getFocusView(), nullptr);
    ASSERT_EQ(listener.controls.size(), 1u);
    EXPECT_EQ(listener.controls[0], edit);
    // Non-ASCII input is kept as UTF-8, and Backspace removes it whole.
    click();
    frame->typeText("\xc3\xa9");
    EXPECT_STREQ(edit->getText(), "-2*3+\xc3\xa9");
    frame->typeText("\b");
    EXPECT_STREQ(edit->getText(), "-2*3+");
    // Return with the text unchanged reports nothing, as losing the focus does; a change is
    // reported.
    frame->typeText("\r");
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(listener.controls.size(), 1u);
    click();
    frame->typeText("7\b\r");
    EXPECT_EQ(listener.controls.size(), 1u);
    click();
    frame->typeText("7\r");
    EXPECT_EQ(listener.controls.size(), 2u);
    EXPECT_STREQ(edit->getText(), "-2*3+7");
}

TEST_F(TextEditFixture, EscapeRestoresAndClickingElsewhereCommitsOnlyChanges) {
    click();
    frame->typeText("77\x1b");
    EXPECT_STREQ(edit->getText(), "0.50");
    EXPECT_FALSE(edit->isEditing());
    EXPECT_TRUE(listener.controls.empty());
    // Focus lost without a change: no notification (the display text is not re-applied).
    click();
    frame->mouseDown(CPoint(150, 80), kLButton, 50000);
    EXPECT_FALSE(edit->isEditing());
    EXPECT_TRUE(listener.controls.empty());
    // Focus lost after a change: the new text is committed.
    click();
    frame->typeText("1");
    frame->mouseDown(CPoint(150, 80), kLButton, 90000);
    EXPECT_STREQ(edit->getText(), "0.501");
    EXPECT_EQ(listener.controls.size(), 1u);
    // The length limit holds.
    edit->setMaxLength(6);
    click();
    frame->typeText("2345");
    EXPECT_STREQ(edit->getText(), "0.5012");
    // Removing the focused view clears the focus.
    frame->removeView(edit);
    EXPECT_EQ(frame->getFocusView(), nullptr);
}

TEST_F(TextEditFixture, SelectionIsReplacedErasedAndExtended) {
    click();
    frame->keyDown({'a', kKeyNone, kControl}); // Control+A selects all
    EXPECT_EQ(edit->selectionStart(), 0);
    EXPECT_EQ(edit->selectionEnd(), 4);
    frame->typeText("\xd0\x9f\xd0\xb0"); // typing replaces the selection
    EXPECT_STREQ(edit->getText(), "\xd0\x9f\xd0\xb0");
    EXPECT_EQ(edit->selectionStart(), edit->selectionEnd());
    frame->keyDown({'b', kKeyNone, kControl}); // no other shortcut: nothing typed
    EXPECT_STREQ(edit->getText(), "\xd0\x9f\xd0\xb0");
    // Shift extends from the caret; a plain Left or Right ends the selection at its side.
    frame->keyDown({0, kKeyHome, kShift});
    EXPECT_EQ(edit->selectionStart(), 0);
    EXPECT_EQ(edit->selectionEnd(), 4);
    frame->keyDown({0, kKeyRight, 0});
    EXPECT_EQ(edit->caret(), 4);
    EXPECT_EQ(edit->selectionStart(), edit->selectionEnd());
    frame->keyDown({0, kKeyLeft, kShift}); // one whole character
    EXPECT_EQ(edit->selectionStart(), 2);
    frame->keyDown({0, kKeyDelete, 0});
    EXPECT_STREQ(edit->getText(), "\xd0\x9f");
    frame->typeText("ad");
    frame->keyDown({0, kKeyEnd, 0});
    frame->keyDown({0, kKeyLeft, kShift});
    frame->keyDown({0, kKeyLeft, kShift});
    frame->keyDown({0, kKeyBack, 0});
    EXPECT_STREQ(edit->getText(), "\xd0\x9f");
    // A replacement that would pass the length limit is refused whole.
    edit->setMaxLength(3);
    frame->keyDown({'a', kKeyNone, kControl});
    frame->typeText("xy");
    EXPECT_STREQ(edit->getText(), "xy");
    frame->keyDown({'a', kKeyNone, kControl});
    frame->typeText("\xe2\x82\xac\xe2\x82\xac");
    EXPECT_STREQ(edit->getText(), "\xe2\x82\xac");
    // Escape restores the text as editing began, without a selection.
    frame->typeText("\x1b");
    EXPECT_STREQ(edit->getText(), "0.50");
    EXPECT_EQ(edit->selectionStart(), edit->selectionEnd());
}

TEST(GuiControls, LabelAndParamDisplayDraw) {
    auto* frame = new CFrame(CRect(0, 0, 120, 40), nullptr, nullptr);
    auto* label = new CLabel(CRect(0, 0, 120, 20), "Big Slider");
    EXPECT_EQ(label->getFontColor(), kGreyCColor);
    label->setBackColor(CColor(10, 20, 30));
    frame->addView(label);
    auto* display = new CParamDisplay(CRect(0, 20, 120, 40));
    display->setStyle(kNoDrawStyle);
    frame->addView(display);
    frame->redraw();
    // The back fills the label; the text is grey and starts at the left.
    EXPECT_EQ(pixel(*frame, 119, 0), 0xff0a141eu);
    bool grey = false;
    for (CCoord y = 0; y < 20; ++y)
        for (CCoord x = 0; x < 12; ++x) grey |= (pixel(*frame, x, y) & 0xff00u) > 0x4000u;
    EXPECT_TRUE(grey);
    // A display with kNoDrawStyle leaves the frame's black.
    EXPECT_EQ(pixel(*frame, 60, 30), 0xff000000u);
    frame->forget();
}

// A text longer than its view ends in "..." after the whole letters that fit, never in a cut letter;
// a text field being edited keeps its whole text (the caret follows it).
TEST(GuiControls, LongTextsEndInDotsInsteadOfCutLetters) {
    auto* frame = new CFrame(CRect(0, 0, 200, 60), nullptr, nullptr);
    const char* longText = "MMMMMMMMMMMMMMMMMMMMMMMM";
    auto* label = new CLabel(CRect(0, 0, 60, 20), longText);
    label->setBackColor(kBlackCColor);
    label->setFontColor(kWhiteCColor);
    frame->addView(label);
    auto* menu = new COptionMenu(CRect(0, 20, 60, 40), nullptr, 1);
    menu->setBackColor(kBlackCColor);
    menu->setFontColor(kWhiteCColor);
    menu->setHoriAlign(kLeftText);
    menu->addEntry(longText);
    frame->addView(menu);
    auto* edit = new CTextEdit(CRect(0, 40, 60, 60), nullptr, 2, longText);
    edit->setBackColor(kBlackCColor);
    edit->setFontColor(kWhiteCColor);
    edit->setHoriAlign(kLeftText);
    frame->addView(edit);
    // Rows with ink in the last columns of a view: the dots' one or two rows, not a letter's height.
    auto inkRows = [&](CCoord top, CCoord from, CCoord to) {
        int rows = 0;
        for (CCoord y = top; y < top + 20; ++y) {
            bool ink = false;
            for (CCoord x = from; x < to; ++x) ink |= (pixel(*frame, x, y) & 0xffu) > 0x60u;
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    frame->redraw();
    EXPECT_LE(inkRows(0, 48, 60), 2);
    EXPECT_LE(inkRows(20, 46, 58), 2);
    EXPECT_LE(inkRows(40, 46, 58), 2);
    frame->mouseDown(CPoint(10, 50), kLButton, 1000);
    ASSERT_TRUE(edit->isEditing());
    frame->redraw();
    EXPECT_GT(inkRows(40, 46, 58), 4);
    // The text scrolls so that the caret (a line 15 pixels tall) stays in the field: at its right
    // end after End, at its left end after Home.
    auto caretRows = [&](CCoord x) {
        int rows = 0;
        for (CCoord y = 40; y < 60; ++y) rows += (pixel(*frame, x, y) & 0xffu) > 0x60u ? 1 : 0;
        return rows;
    };
    EXPECT_GE(caretRows(57), 15);
    frame->keyDown({0, kKeyHome, 0});
    frame->redraw();
    EXPECT_GE(caretRows(2), 15);
    EXPECT_LT(caretRows(57), 15);
    // Nothing is drawn outside the field.
    for (CCoord y = 40; y < 60; ++y)
        for (CCoord x = 60; x < 200; ++x) ASSERT_EQ(pixel(*frame, x, y) & 0xffffffu, 0u) << x << "," << y;
    frame->forget();
}

TEST(GuiControls, LiveCountersReturnToZeroAfterTheFrameCloses) {
    const int views = CView::liveCount(), bitmaps = CBitmap::liveCount();
    RecordingListener listener;
    auto* frame = new CFrame(CRect(0, 0, 50, 50), nullptr, nullptr);
    auto* container = new CViewContainer(CRect(0, 0, 50, 50), frame);
    auto* strip = new CBitmap(frame, 10, 630);
    auto* control = new RecordingControl(CRect(0, 0, 10, 10), &listener);
    control->setBackground(strip);
    strip->forget();
    container->addView(control);
    auto* menu = new COptionMenu(CRect(10, 10, 40, 20), &listener, 1);
    auto* sub = new COptionMenu(CRect(), nullptr, 0);
    sub->addEntry("x");
    menu->addEntry(sub, "sub");
    sub->forget();
    container->addView(menu);
    container->addView(new CTextEdit(CRect(0, 30, 50, 40), &listener, -2, "t"));
    frame->addView(container);
    frame->redraw();
    menu->popup();
    EXPECT_EQ(CView::liveCount(), views + 6);
    EXPECT_EQ(CBitmap::liveCount(), bitmaps + 1);
    frame->forget(); // with the pop-up still open
    EXPECT_EQ(CView::liveCount(), views);
    EXPECT_EQ(CBitmap::liveCount(), bitmaps);
}

} // namespace
