// Option menus and their kit-drawn pop-ups: submenus, picks, check marks, arrows and separators.
#include <gtest/gtest.h>

#include "test_gui_helpers.h"

using guitest::RecordingListener;

namespace {

// A submenu that records the values the kit gives it.
class RecordingMenu : public COptionMenu {
public:
    RecordingMenu()
        : COptionMenu(CRect(0, 0, 10, 10), nullptr, 0, nullptr, nullptr, kCheckStyle | kMultipleCheckStyle) {}
    void setValue(float value) override {
        picks.push_back(value);
        COptionMenu::setValue(value);
    }
    std::vector<float> picks;
};

struct MenuFixture : ::testing::Test {
    void SetUp() override {
        frame = new CFrame(CRect(0, 0, 300, 300), nullptr, nullptr);
        menu = new COptionMenu(CRect(20, 20, 100, 40), &listener, -3, nullptr, nullptr, kCheckStyle);
        menu->addEntry("Lead");
        submenu = new RecordingMenu();
        submenu->addEntry("Deep");
        submenu->addEntry("Round");
        menu->addEntry(submenu, "Bass");
        submenu->forget(); // the entry holds it
        menu->addEntry("-");
        menu->addEntry("Pad");
        frame->addView(menu);
        frame->redraw();
    }
    void TearDown() override { frame->forget(); }

    void clickAt(const CRect& r) {
        frame->mouseDown(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), kLButton);
    }
    void hover(const CRect& r) {
        frame->mouseMoved(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), 0);
    }

    // Entry rows (separators aside) of a level whose column band [x0, x1) holds any pixel other
    // than the pop-up's back and the hover colour.
    std::vector<int> inkedRows(int level, CCoord x0, CCoord x1) {
        std::vector<int> rows;
        const CRect pr = frame->getPopupRect(level);
        const uint32_t* px = frame->getPopupPixels(level);
        COptionMenu* m = frame->getPopupMenu(level);
        for (int i = 0; i < m->getNbEntries(); ++i) {
            if (m->getEntry(i)->isSeparator()) continue;
            CRect r = frame->getPopupEntryRect(level, i);
            r.offset(-pr.left, -pr.top);
            bool ink = false;
            for (CCoord y = r.top; y < r.bottom; ++y)
                for (CCoord x = r.left + x0; x < r.left + x1; ++x) {
                    const uint32_t p = px[size_t(y) * pr.width() + x];
                    if (p != 0xfff4f4f4u && p != 0xff3a6cc4u) ink = true;
                }
            if (ink) rows.push_back(i);
        }
        return rows;
    }

    CFrame* frame = nullptr;
    COptionMenu* menu = nullptr;
    RecordingMenu* submenu = nullptr;
    RecordingListener listener;
};

TEST_F(MenuFixture, EntriesSubmenusAndCurrent) {
    EXPECT_EQ(menu->getNbEntries(), 4);
    EXPECT_EQ(menu->getMax(), 3.0f);
    EXPECT_EQ(menu->getCurrentIndex(), 0);
    EXPECT_STREQ(menu->getCurrentTitle(), "Lead");
    EXPECT_EQ(menu->getSubMenu(1), submenu);
    EXPECT_EQ(menu->getSubMenu(0), nullptr);
    EXPECT_TRUE(menu->getEntry(2)->isSeparator());
    // Values pick entries rounding halves away from zero; out of range keeps the current entry.
    menu->setValue(2.5f);
    EXPECT_EQ(menu->getCurrentIndex(), 3);
    menu->setValue(9.0f);
    EXPECT_EQ(menu->getCurrentIndex(), 3);
    menu->setValue(-0.4f);
    EXPECT_EQ(menu->getCurrentIndex(), 0);
    menu->removeEntry(0);
    EXPECT_STREQ(menu->getCurrentTitle(), "Bass");
    menu->removeAllEntry();
    EXPECT_EQ(menu->getCurrentIndex(), -1);
    EXPECT_EQ(menu->getCurrentTitle(), nullptr);
    EXPECT_FALSE(menu->popup()); // nothing to show
}

TEST_F(MenuFixture, ClickOpensAndAPickNotifiesTheMenuListener) {
    clickAt(menu->getViewSize());
    ASSERT_EQ(frame->getPopupLevelCount(), 1);
    EXPECT_EQ(frame->getPopupMenu(0), menu);
    // The pop-up opens below the menu.
    EXPECT_EQ(frame->getPopupRect(0).left, 20);
    EXPECT_EQ(frame->getPopupRect(0).top, 40);
    // The separator takes no pick.
    clickAt(frame->getPopupEntryRect(0, 2));
    EXPECT_EQ(frame->getPopupLevelCount(), 1);
    EXPECT_TRUE(listener.controls.empty());
    clickAt(frame->getPopupEntryRect(0, 3));
    EXPECT_EQ(frame->getPopupLevelCount(), 0);
    ASSERT_EQ(listener.controls.size(), 1u);
    EXPECT_EQ(listener.controls[0], menu);
    EXPECT_EQ(listener.values[0], 3.0f);
    EXPECT_EQ(menu->getCurrentIndex(), 3);
    int index = -1;
    EXPECT_EQ(menu->getLastItemMenu(index), menu);
    EXPECT_EQ(index, 3);
    // The menu's face shows the picked title after the next repaint.
    EXPECT_TRUE(menu->isDirty());
}

TEST_F(MenuFixture, SubmenuOpensBesideItsEntryAndItsPickGoesToTheSubmenu) {
    clickAt(menu->getViewSize());
    // Resting on the submenu entry opens it beside the entry; resting on a plain entry closes it.
    hover(frame->getPopupEntryRect(0, 1));
    ASSERT_EQ(frame->getPopupLevelCount(), 2);
    EXPECT_EQ(frame->getPopupMenu(1), submenu);
    EXPECT_GT(frame->getPopupRect(1).left, frame->getPopupRect(0).left + 20);
    EXPECT_EQ(frame->getPopupRect(1).top, frame->getPopupEntryRect(0, 1).top - 1);
    hover(frame->getPopupEntryRect(0, 0));
    EXPECT_EQ(frame->getPopupLevelCount(), 1);
    // Clicking a submenu entry opens it too, without a pick.
    clickAt(frame->getPopupEntryRect(0, 1));
    ASSERT_EQ(frame->getPopupLevelCount(), 2);
    EXPECT_TRUE(submenu->picks.empty());
    clickAt(frame->getPopupEntryRect(1, 1));
    EXPECT_EQ(frame->getPopupLevelCount(), 0);
    ASSERT_EQ(submenu->picks.size(), 1u);
    EXPECT_EQ(submenu->picks[0], 1.0f);
    EXPECT_EQ(submenu->getCurrentIndex(), 1);
    // The submenu has no listener of its own; the top menu's listener is not called for it.
    EXPECT_TRUE(listener.controls.empty());
    int index = -1;
    EXPECT_EQ(menu->getLastItemMenu(index), submenu);
    EXPECT_EQ(index, 1);
    // A pick cannot land on a submenu entry.
    EXPECT_FALSE(frame->pickMenuEntry(menu, 1));
    EXPECT_TRUE(frame->pickMenuEntry(menu, 0));
    EXPECT_EQ(listener.controls.size(), 1u);
}

TEST_F(MenuFixture, ClickOutsideClosesEveryLevel) {
    clickAt(menu->getViewSize());
    hover(frame->getPopupEntryRect(0, 1));
    ASSERT_EQ(frame->getPopupLevelCount(), 2);
    frame->mouseDown(CPoint(290, 290), kLButton);
    EXPECT_EQ(frame->getPopupLevelCount(), 0);
    EXPECT_TRUE(listener.controls.empty());
    // Escape closes as well.
    clickAt(menu->getViewSize());
    frame->typeText("\x1b");
    EXPECT_EQ(frame->getPopupLevelCount(), 0);
    // A menu leaving the frame while open takes its pop-up with it.
    clickAt(menu->getViewSize());
    frame->removeView(menu, false);
    EXPECT_EQ(frame->getPopupLevelCount(), 0);
    menu->forget();
}

TEST_F(MenuFixture, ArrowZonesMarkSubmenuEntriesOnly) {
    clickAt(menu->getViewSize());
    const CCoord w = frame->getPopupRect(0).width();
    // The arrow column (the rightmost 16 pixels of a row) is inked for the submenu entry only.
    EXPECT_EQ(inkedRows(0, w - 2 - 16, w - 2), std::vector<int>{1});
}

TEST_F(MenuFixture, ExactlyOneCheckMark) {
    // Check style: the current entry carries the mark.
    menu->setCurrent(3);
    clickAt(menu->getViewSize());
    EXPECT_EQ(inkedRows(0, 0, 17), std::vector<int>{3});
    frame->closePopup();
    // Multiple-check style: the marks set by checkEntry, here one left by checkEntryAlone.
    submenu->checkEntry(0, true);
    submenu->checkEntryAlone(1);
    EXPECT_FALSE(submenu->isCheckEntry(0));
    EXPECT_TRUE(submenu->isCheckEntry(1));
    clickAt(menu->getViewSize());
    hover(frame->getPopupEntryRect(0, 1));
    ASSERT_EQ(frame->getPopupLevelCount(), 2);
    EXPECT_EQ(inkedRows(1, 0, 17), std::vector<int>{1});
    // Unchecked everywhere: no mark at all.
    frame->closePopup();
    submenu->checkEntry(1, false);
    clickAt(menu->getViewSize());
    hover(frame->getPopupEntryRect(0, 1));
    EXPECT_TRUE(inkedRows(1, 0, 17).empty());
}

TEST_F(MenuFixture, AttachedMenuThatIsNoChildStillOpens) {
    // A menu attached to a container without being its child (a control's own pop-up).
    auto* hidden = new COptionMenu(CRect(150, 150, 200, 170), &listener, 7);
    hidden->addEntry("One");
    hidden->addEntry("Two");
    hidden->attached(frame);
    EXPECT_TRUE(hidden->popup());
    EXPECT_EQ(frame->getPopupMenu(0), hidden);
    clickAt(frame->getPopupEntryRect(0, 1));
    ASSERT_EQ(listener.controls.size(), 1u);
    EXPECT_EQ(listener.controls[0], hidden);
    EXPECT_EQ(hidden->getValue(), 1.0f);
    hidden->removed(frame);
    hidden->forget();
}

} // namespace
