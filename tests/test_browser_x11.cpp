// The preset browser in a real X window (Xvfb in CI), clicked with the X test extension: a program
// picked in the program menu's pop-up loads (its parameters change as the host reads them through
// the dispatcher), and the next button steps to the following program. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#if defined(BRUME_HAVE_XTEST)
#include <X11/extensions/XTest.h>
#endif

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "editor/controls.h"
#include "editor/kit_dialogs.h"
#include "gui/frame.h"
#include "test_preset_tree.h"
#include "test_x11_host_window.h"

namespace {

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct BrowserX11 : ::testing::Test {
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
        if (!window.open(1021, 715)) GTEST_SKIP() << "cannot open the display";
        display = window.display;
        parent = window.parent;
        tree = std::make_unique<PresetTree>(host);
        for (int i = 0; i < 3; ++i) tree->writePreset("Kelvane X/c1/p" + std::to_string(i) + ".brz", i);
        tree->writePreset("Kelvane X/c2/p3.brz", 3);
        effect = tree->plugin->getAeffect();
    }
    void TearDown() override {
        if (effect) dispatch(effEditClose);
        tree.reset();
#if defined(BRUME_HAVE_XTEST)
        for (const auto& [sym, code] : mapped) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display, code, 2, none, 1);
        }
        if (display) XSync(display, False);
#endif
        window.close();
    }
    intptr_t dispatch(int32_t opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    }
    bool pump(const std::function<bool()>& done) {
        return window.pump(effect, done);
    }
    CFrame* frame() {
        return tree->editor->getFrame();
    }
#if defined(BRUME_HAVE_XTEST)
    // A left click at a point of the frame.
    void click(CPoint p) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, static_cast<Window>(frame()->getNativeWindow()),
                              DefaultRootWindow(display), p.x, p.y, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
    static CPoint centre(const CRect& r) {
        return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
    }
    // Gives each key symbol a key of its own on the server's keyboard (keycodes that carry no
    // symbol), so that it is typed without Shift on any layout; false when there are too few such
    // keys. The keys are given back by TearDown. Call before the editor opens its connection.
    bool mapKeys(const std::vector<KeySym>& syms) {
        int low = 0, high = 0;
        XDisplayKeycodes(display, &low, &high);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
        if (!map) return false;
        std::vector<KeyCode> spare;
        for (int code = high; code >= low && spare.size() < syms.size(); --code) {
            bool empty = true;
            for (int k = 0; k < perCode; ++k) empty = empty && map[(code - low) * perCode + k] == NoSymbol;
            if (empty) spare.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
        if (spare.size() < syms.size()) return false;
        for (size_t i = 0; i < syms.size(); ++i) {
            KeySym pair[2] = {syms[i], syms[i]};
            XChangeKeyboardMapping(display, spare[i], 2, pair, 1);
            mapped[syms[i]] = spare[i];
        }
        XSync(display, False);
        return true;
    }
    void press(KeySym sym, bool down) {
        const auto it = mapped.find(sym);
        const KeyCode code = it != mapped.end() ? it->second : XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, down, CurrentTime);
    }
    void type(const std::vector<KeySym>& syms) {
        for (KeySym sym : syms) {
            press(sym, true);
            press(sym, false);
        }
        XFlush(display);
    }
    void controlA() {
        press(XK_Control_L, true);
        type({XK_a});
        press(XK_Control_L, false);
        XFlush(display);
    }
    std::map<KeySym, KeyCode> mapped;
#endif
    bool probeIs(int number) {
        return std::abs(effect->getParameter(effect, tree->probe) - PresetTree::probeValue(number)) < 1e-5f;
    }

    X11HostWindow window;
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<PresetTree> tree;
    AEffect* effect = nullptr;
};

} // namespace

TEST_F(BrowserX11, ProgramMenuPickLoadsAndNextSteps) {
#if !defined(BRUME_HAVE_XTEST)
    GTEST_SKIP() << "built without the X test extension";
#else
    ASSERT_EQ(dispatch(effEditOpen, reinterpret_cast<void*>(parent)), 1);
    ASSERT_TRUE(frame()->hasWindow());
    GuiEditor* editor = tree->editor;
    ASSERT_NE(editor->programMenu(), nullptr);
    ASSERT_NE(editor->nextButton(), nullptr);
    int rounds = 0;
    pump([&] { return ++rounds == 50; }); // settle: nothing is loaded by opening
    EXPECT_FALSE(probeIs(2));

    click(centre(editor->programMenu()->getFrameRect()));
    ASSERT_TRUE(pump([&] { return frame()->getPopupLevelCount() > 0; }));
    ASSERT_EQ(frame()->getPopupMenu(0), editor->programMenu());
    click(centre(frame()->getPopupEntryRect(0, 2)));
    ASSERT_TRUE(pump([&] { return probeIs(2); })) << effect->getParameter(effect, tree->probe);
    EXPECT_EQ(frame()->getPopupLevelCount(), 0);
    EXPECT_STREQ(editor->programMenu()->getCurrentTitle(), "p2");

    click(centre(editor->nextButton()->getFrameRect()));
    ASSERT_TRUE(pump([&] { return probeIs(3); })) << effect->getParameter(effect, tree->probe);
    EXPECT_STREQ(editor->categoryMenu()->getCurrentTitle(), "c2");
    char name[kVstMaxProgNameLen + 1] = {};
    dispatch(effGetProgramName, name);
    EXPECT_STREQ(name, "p3");
#endif
}

// The save dialog in the window: it opens with the file name selected, typing replaces it, Home, End
// and Control+A edit it, letters of any script arrive as typed (read as UTF-8), Return saves and
// Escape cancels.
TEST_F(BrowserX11, SaveDialogTakesTypedLettersOfAnyScript) {
#if !defined(BRUME_HAVE_XTEST)
    GTEST_SKIP() << "built without the X test extension";
#else
    // "Été Pad ü ßø Пад", each letter on a key of its own.
    const std::vector<KeySym> name = {XK_Eacute,     XK_t,           XK_eacute,     XK_space,
                                      XK_P,          XK_a,           XK_d,          XK_space,
                                      XK_udiaeresis, XK_space,       XK_ssharp,     XK_oslash,
                                      XK_space,      XK_Cyrillic_PE, XK_Cyrillic_a, XK_Cyrillic_de};
    std::vector<KeySym> keys = name;
    keys.push_back(XK_x);
    if (!mapKeys(keys)) GTEST_SKIP() << "the keyboard has too few free keys";
    ASSERT_EQ(dispatch(effEditOpen, reinterpret_cast<void*>(parent)), 1);
    ASSERT_TRUE(frame()->hasWindow());
    GuiEditor* editor = tree->editor;
    ASSERT_NE(editor->saveButton(), nullptr);
    auto* dialogs = dynamic_cast<KitDialogs*>(editor->dialogs());
    ASSERT_NE(dialogs, nullptr);
    const std::filesystem::path init = tree->user() / "user" / "init";

    // Escape cancels.
    click(centre(editor->saveButton()->getFrameRect()));
    ASSERT_TRUE(pump([&] { return dialogs->busy(); }));
    type({XK_x, XK_Escape});
    ASSERT_TRUE(pump([&] { return !dialogs->busy(); }));

    click(centre(editor->saveButton()->getFrameRect()));
    ASSERT_TRUE(pump([&] { return dialogs->busy() && dialogs->field(); }));
    EXPECT_EQ(std::string(dialogs->field()->getText()).find('/'), std::string::npos);
    type({XK_a, XK_d}); // replaces the selected name
    type({XK_Home, XK_P, XK_End, XK_space, XK_udiaeresis});
    ASSERT_TRUE(pump([&] {
        return dialogs->field() && std::string(dialogs->field()->getText()) == "Pad \xc3\xbc";
    })) << (dialogs->field() ? dialogs->field()->getText() : "");
    controlA();
    type(name);
    type({XK_Return});
    const std::string typed = "\xc3\x89t\xc3\xa9 Pad \xc3\xbc \xc3\x9f\xc3\xb8 \xd0\x9f\xd0\xb0\xd0\xb4";
    ASSERT_TRUE(pump([&] { return !dialogs->busy(); }));
    EXPECT_TRUE(std::filesystem::exists(init / (typed + ".brz")));
    EXPECT_FALSE(std::filesystem::exists(init / "x.brz"));
    char program[65] = {};
    tree->plugin->getProgramNameFull(program);
    EXPECT_EQ(std::string(program), typed);
    EXPECT_STREQ(editor->programMenu()->getCurrentTitle(), typed.c_str());
#endif
}
