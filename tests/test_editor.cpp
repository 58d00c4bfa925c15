// The editor window with the factory skin: tag routing open and closed, typed values, the learn
// flow, open/close life cycle with the kit's live counters, synchronisation after a chunk, host
// automation from a drag, updates from other threads, and a failed open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "editor/menus.h"
#include "editor/skin_tree.h"
#include "engine/synth_engine.h"
#include "gui/bitmap.h"
#include "gui/draw_context.h"
#include "gui/frame.h"
#include "gui/view.h"
#include "plugin/tolvar_brume.h"
#include "test_factory_data.h"

namespace {

struct Automation {
    int32_t index;
    float value;
};
std::vector<Automation> gAutomations;

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == audioMasterAutomate) gAutomations.push_back({index, opt});
    if (opcode == audioMasterVersion) return 2400;
    return 0;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        gAutomations.clear();
        plugin.reset(new tolvar_brume(hostCallback));
        editor = plugin->getGuiEditor();
        registry = plugin->getEngine()->registry;
    }
    void TearDown() override {
        plugin.reset();
        EXPECT_EQ(CView::liveCount(), 0);
        EXPECT_EQ(CBitmap::liveCount(), 0);
    }
    Parameter* param(const char* id) {
        for (Parameter* p : registry->parameters)
            if (std::string(p->id()) == id) return p;
        ADD_FAILURE() << id;
        return nullptr;
    }
    int indexOf(const char* id) {
        for (int i = 0; i < registry->size(); ++i)
            if (std::string(registry->at(i)->id()) == id) return i;
        return -1;
    }
    // Clicks the big slider's value field, which starts editing; with clear, deletes its text.
    void editValueField(bool clear) {
        CFrame* frame = editor->getFrame();
        const CRect field = editor->bigSliderValue()->getFrameRect();
        frame->mouseDown(CPoint(field.left + 4, field.top + 4), kLButton, 1000);
        frame->mouseUp(CPoint(field.left + 4, field.top + 4), kLButton);
        ASSERT_TRUE(editor->bigSliderValue()->isEditing());
        for (size_t n = clear ? std::string(editor->bigSliderValue()->getText()).size() : 0; n > 0; --n)
            frame->typeText("\b");
    }
    // Every control shows max x the parameter's normalised value.
    void expectControlsInSync() {
        for (int i = 0; i < registry->size(); ++i) {
            if (CControl* c = editor->control(i)) {
                ASSERT_FLOAT_EQ(c->getValue(), c->getMax() * registry->at(i)->getNormalized())
                    << registry->at(i)->id();
            }
        }
    }

    std::unique_ptr<tolvar_brume> plugin;
    GuiEditor* editor = nullptr;
    ParameterRegistry* registry = nullptr;
};

} // namespace

TEST(TypedValue, ParserTable) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"0.25", 0.25f},
        {"2*3+1", 6.0f},
        {"1e-3", -2.0f},
        {"-5", -5.0f},
        {"7+2", 9.0f},
        {"9/3", 3.0f},
        {"abc", 0.0f},
        {"", 0.0f},
        {"3x", 3.0f},
        {"10/-2", 10.0f / 1.1920929e-7f},
        {"1/0", 1.0f / 1.1920929e-7f},
        {" 4 - 1", 3.0f},
        {"*", 0.0f},
        {"5-", 5.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(parseTypedValue(c.text), c.value) << c.text;
    EXPECT_EQ(parseTypedValue(nullptr), 0.0f);
}

TEST_F(EditorTest, RoutingWhileClosed) {
    const int master = indexOf("MasterV");
    editor->setParameter(master, 0.25f);
    EXPECT_FLOAT_EQ(plugin->getParameter(master), 0.25f);
    EXPECT_EQ(editor->currentParameter(), master);
    editor->setParameter(GuiEditor::kTagBigSlider, 0.75f); // the current parameter
    EXPECT_FLOAT_EQ(plugin->getParameter(master), 0.75f);
    editor->setParameter(GuiEditor::kTagBigSliderValue, 0.0f); // no field: "" reads 0
    EXPECT_FLOAT_EQ(param("MasterV")->getValue(), 0.0f);
    editor->setParameter(-101, 1.0f);
    EXPECT_EQ(plugin->getEngine()->learnPending.load(), 1);
    plugin->getEngine()->learnPending = -1;
    editor->setParameter(-50, 0.3f); // unknown: nothing but the (absent) views
    EXPECT_FLOAT_EQ(param("MasterV")->getValue(), 0.0f);
    editor->updateParameter(-1);
    editor->selectProgram(3); // ignored while closed
    EXPECT_EQ(gAutomations.size(), 0u);
}

TEST_F(EditorTest, OpenRoutesTagsAndKeepsControlsInSync) {
    ASSERT_TRUE(editor->open(nullptr));
    ASSERT_NE(editor->getFrame(), nullptr);
    ASSERT_NE(editor->bigSlider(), nullptr);
    ASSERT_NE(editor->bigSliderValue(), nullptr);
    editor->idle();
    expectControlsInSync();

    const int master = indexOf("MasterV");
    CControl* knob = editor->control(master);
    ASSERT_NE(knob, nullptr);
    editor->setParameter(master, 0.25f);
    EXPECT_EQ(editor->currentParameter(), master);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(editor->bigSlider()->getValue(), 0.25f);
    EXPECT_STREQ(editor->bigSliderDescription()->getText(), "Master Volume");
    EXPECT_STREQ(editor->bigSliderValue()->getText(), "0.500");

    // The big slider moves the current parameter, and never automates.
    editor->setParameter(GuiEditor::kTagBigSlider, 0.5f);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    EXPECT_TRUE(gAutomations.empty());
    // A typed value in the parameter's own unit: "1.5" gain is 0.75 of 0..2; letters give 0.
    editor->bigSliderValue()->setText("1.5");
    editor->setParameter(GuiEditor::kTagBigSliderValue, 0.0f);
    EXPECT_FLOAT_EQ(param("MasterV")->getValue(), 1.5f);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.75f);
    editor->bigSliderValue()->setText("10/0");
    editor->setParameter(GuiEditor::kTagBigSliderValue, 0.0f);
    EXPECT_FLOAT_EQ(param("MasterV")->getValue(), 2.0f);
    // An unknown negative tag touches only the big slider and the current control.
    editor->setParameter(-50, 0.1f);
    EXPECT_FLOAT_EQ(editor->bigSlider()->getValue(), 0.1f);
    EXPECT_FLOAT_EQ(param("MasterV")->getValue(), 2.0f);
    EXPECT_FLOAT_EQ(knob->getValue(), 1.0f);

    // A control's own change notifies the host.
    knob->setValue(0.5f);
    editor->valueChanged(knob);
    ASSERT_EQ(gAutomations.size(), 1u);
    EXPECT_EQ(gAutomations[0].index, master);
    EXPECT_FLOAT_EQ(gAutomations[0].value, 0.5f);
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
}

// Clicking the value field and pressing Return without typing leaves the parameter alone: the shown
// text of an option ("Noise") or a note value ("1/16") does not read back as its value.
TEST_F(EditorTest, ReturnInTheUntouchedValueFieldChangesNothing) {
    ASSERT_TRUE(editor->open(nullptr));
    CFrame* frame = editor->getFrame();
    struct Case {
        const char* id;
        float normalized;
        const char* shown;
    };
    for (const Case& c : {Case{"O0Type", 0.25f, "Noise"}, Case{"ARPRAT", 0.0f, nullptr}}) {
        SCOPED_TRACE(c.id);
        const int index = indexOf(c.id);
        ASSERT_GE(index, 0);
        editor->setParameter(index, c.normalized);
        if (std::string(c.id) == "ARPRAT") {
            // The rate entry whose text is "1/16".
            Parameter* p = param(c.id);
            for (int k = 0; k < p->optionCount(); ++k)
                if (p->optionText(k) && std::string(p->optionText(k)) == "1/16")
                    editor->setParameter(index,
                                         p->toNormalized(p->centre - p->halfRange + static_cast<float>(k)));
        }
        const float before = plugin->getParameter(index);
        const std::string text = editor->bigSliderValue()->getText();
        if (c.shown) {
            EXPECT_EQ(text, c.shown);
        }
        gAutomations.clear();
        editValueField(false);
        frame->typeText("\r");
        EXPECT_FALSE(editor->bigSliderValue()->isEditing());
        EXPECT_EQ(plugin->getParameter(index), before);
        EXPECT_EQ(editor->bigSliderValue()->getText(), text);
        EXPECT_TRUE(gAutomations.empty());
    }
    editor->close();
}

// A typed text that is one of the parameter's option texts (in any letter case) selects that
// option; any other text is read as a number, as before.
TEST_F(EditorTest, TypedOptionTextSelectsThatOption) {
    ASSERT_TRUE(editor->open(nullptr));
    CFrame* frame = editor->getFrame();
    struct Case {
        const char* id;
        const char* typed;
        const char* shown; // the option's own text, shown after Return
    };
    const Case cases[] = {
        {"ARPRAT", "1/8", "1/8"},         {"ARPRAT", "1/16", "1/16"},   {"O0Type", "Analog", "Analog"},
        {"O0Type", " analog ", "Analog"}, {"O1Type", "NOISE", "Noise"}, {"MM0DST1", "o1-pitch", "O1-PITCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " <- \"" + c.typed + "\"");
        const int index = indexOf(c.id);
        ASSERT_GE(index, 0);
        editor->setParameter(index, 0.0f);
        editValueField(true);
        frame->typeText(c.typed);
        frame->typeText("\r");
        EXPECT_EQ(editor->bigSliderValue()->getText(), std::string(c.shown));
    }
    // Texts that name no option are numbers in the parameter's units, as before: "2" is option 2.
    const int type = indexOf("O0Type");
    editor->setParameter(type, 0.0f);
    editor->bigSliderValue()->setText("2");
    editor->setParameter(GuiEditor::kTagBigSliderValue, 0.0f);
    EXPECT_FLOAT_EQ(param("O0Type")->getValue(), 2.0f);
    EXPECT_FLOAT_EQ(typedValue(*param("O0Type"), "Analog x"), 0.0f); // "Analog x" names nothing
    EXPECT_FLOAT_EQ(typedValue(*param("MasterV"), "1.5"), 1.5f);
    editor->close();
}

TEST_F(EditorTest, ZeroMaximumAnswersZero) {
    ASSERT_TRUE(editor->open(nullptr));
    const int master = indexOf("MasterV");
    CControl* knob = editor->control(master);
    knob->setMax(0.0f);
    knob->setValue(0.7f);
    editor->valueChanged(knob);
    EXPECT_FLOAT_EQ(plugin->getParameter(master), 0.0f);
    editor->close();
}

TEST_F(EditorTest, LearnFlow) {
    ASSERT_TRUE(editor->open(nullptr));
    SynthEngine& engine = *plugin->getEngine();
    editor->idle();
    // A press of button B: the slot waits for a controller, the other buttons are released.
    CControl* buttonA = reinterpret_cast<CControl*>(editor->learnButton(0));
    CControl* buttonB = reinterpret_cast<CControl*>(editor->learnButton(1));
    ASSERT_NE(buttonB, nullptr);
    buttonA->setValue(1.0f);
    buttonB->setValue(1.0f);
    editor->valueChanged(buttonB);
    EXPECT_EQ(engine.learnPending.load(), 1);
    EXPECT_FLOAT_EQ(buttonA->getValue(), 0.0f);
    editor->idle();
    EXPECT_FLOAT_EQ(buttonB->getValue(), 1.0f);
    // The engine learns controller entry 5 and clears the slot; the next idle shows it.
    engine.learned[1] = 5.0f;
    engine.learnPending = -1;
    editor->idle();
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(editor->learnButton(j)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(registry->at(engine.firstLearnParameter + 1)->getValue(), 5.0f);
    EXPECT_FLOAT_EQ(editor->control(engine.firstLearnParameter + 1)->getValue(), 5.0f);
    editor->close();
}

// Pressing a learn button and learning a controller while the value field is being edited leave
// the current parameter as the musician chose it: the typed value goes to the parameter the field
// was opened for, not to "CC Learned-D".
TEST_F(EditorTest, LearnWhileTypingLeavesTheTypedValueWithItsParameter) {
    ASSERT_TRUE(editor->open(nullptr));
    SynthEngine& engine = *plugin->getEngine();
    CFrame* frame = editor->getFrame();
    editor->idle();
    const int type = indexOf("O0Type");
    editor->setParameter(type, 0.0f);
    editor->valueChanged(reinterpret_cast<CControl*>(editor->learnButton(0)));
    ASSERT_EQ(engine.learnPending.load(), 0);
    editor->idle();
    EXPECT_EQ(editor->currentParameter(), type);
    editValueField(true);
    frame->typeText("2");
    // Controller 7 arrives: the engine learns it for slot A and clears the slot.
    engine.learned[0] = 7.0f;
    engine.learnPending = -1;
    const float learnedD = plugin->getParameter(engine.firstLearnParameter + 3);
    editor->idle();
    EXPECT_FLOAT_EQ(registry->at(engine.firstLearnParameter)->getValue(), 7.0f);
    frame->typeText("\r");
    EXPECT_FLOAT_EQ(param("O0Type")->getValue(), 2.0f);
    EXPECT_EQ(plugin->getParameter(engine.firstLearnParameter + 3), learnedD);
    EXPECT_FLOAT_EQ(registry->at(engine.firstLearnParameter)->getValue(), 7.0f);
    EXPECT_EQ(editor->currentParameter(), type);
    editor->close();
}

// The browser's fields show whole names: the descenders of g, p and y and an underscore are not
// cut off by the field ("a_garbage" does not read "a garbage").
TEST_F(EditorTest, BrowserFieldsShowDescendersAndUnderscores) {
    ASSERT_TRUE(editor->open(nullptr));
    editor->setProgramText(""); // the program menu shows its entry
    CFrame* frame = editor->getFrame();
    // The rows of a text's ink, drawn with nothing in the way.
    auto inkRows = [](const char* text) {
        std::vector<uint32_t> pixels(200 * 60, 0xff000000u);
        CDrawContext dc(pixels.data(), 200, 60, 200);
        dc.setFontColor(kWhiteCColor);
        dc.drawString(text, CRect(0, 0, 200, 60), kLeftText);
        int rows = 0;
        for (int y = 0; y < 60; ++y)
            rows += std::any_of(pixels.begin() + y * 200, pixels.begin() + (y + 1) * 200,
                                [](uint32_t p) { return p != 0xff000000u; });
        return rows;
    };
    for (COptionMenu* menu :
         {editor->bankMenu(), editor->categoryMenu(), static_cast<COptionMenu*>(editor->programMenu())}) {
        ASSERT_NE(menu, nullptr);
        const CRect r = menu->getFrameRect();
        // The field's pixels showing that name.
        auto shown = [&](const char* name) {
            menu->removeAllEntry();
            menu->addEntry(name);
            menu->setCurrent(0);
            menu->setDirty();
            frame->redraw();
            std::vector<uint32_t> pixels;
            for (CCoord y = r.top; y < r.bottom; ++y)
                for (CCoord x = r.left; x < r.right; ++x)
                    pixels.push_back(frame->getBuffer()[y * frame->getBufferWidth() + x]);
            return pixels;
        };
        const std::vector<uint32_t> empty = shown("");
        EXPECT_NE(shown("a_garbage"), shown("a garbage"));
        for (const char* name : {"gpy", "a_garbage"}) {
            SCOPED_TRACE(name);
            // Every row of the name's ink, inside the field's outline (its first and last rows).
            const std::vector<uint32_t> pixels = shown(name);
            int rows = 0, first = -1, last = -1;
            for (CCoord y = 0; y < r.height(); ++y) {
                bool ink = false;
                for (CCoord x = 0; x < r.width(); ++x) {
                    const size_t i = static_cast<size_t>(y * r.width() + x);
                    ink |= pixels[i] != empty[i];
                }
                if (!ink) continue;
                ++rows;
                if (first < 0) first = y;
                last = y;
            }
            EXPECT_EQ(rows, inkRows(name));
            EXPECT_GT(first, 0);
            EXPECT_LT(last, r.height() - 1);
        }
    }
    editor->close();
}

TEST_F(EditorTest, OpenCloseOpenLeavesNothingBehind) {
    std::vector<const char*> kinds;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(editor->open(nullptr));
        editor->idle();
        std::vector<const char*> now;
        for (CControl* c : editor->controls()) now.push_back(c ? typeid(*c).name() : "");
        if (round == 0) kinds = now;
        EXPECT_EQ(now, kinds);
        EXPECT_GT(CView::liveCount(), 100);
        editor->close();
        EXPECT_EQ(CView::liveCount(), 0);
        EXPECT_EQ(CBitmap::liveCount(), 0);
    }
    // A second open without a close (hosts do that after a failed open) tears the first down.
    ASSERT_TRUE(editor->open(nullptr));
    const int views = CView::liveCount();
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(CView::liveCount(), views);
    editor->close();
    editor->close(); // closing twice is harmless
    EXPECT_EQ(CView::liveCount(), 0);
}

TEST_F(EditorTest, ControlsFollowAChunk) {
    ASSERT_TRUE(editor->open(nullptr));
    void* data = nullptr;
    const int32_t size = plugin->getChunk(&data, false);
    std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    for (int i = 0; i < registry->size() - 1; i += 7) plugin->setParameter(i, 0.37f);
    expectControlsInSync();
    ASSERT_EQ(plugin->setChunk(saved.data(), size, false), 1);
    editor->idle();
    expectControlsInSync();
    editor->close();
}

TEST_F(EditorTest, UpdatesFromOtherThreadsWaitForIdle) {
    ASSERT_TRUE(editor->open(nullptr));
    const int master = indexOf("MasterV");
    CControl* knob = editor->control(master);
    std::thread([&] {
        plugin->setParameter(master, 0.125f);
        editor->setProgramText("*elsewhere*");
        editor->selectBank(2); // queued for idle
    }).join();
    EXPECT_FLOAT_EQ(plugin->getParameter(master), 0.125f);
    EXPECT_NE(knob->getValue(), 0.125f);
    char name[65];
    plugin->getProgramNameFull(name);
    EXPECT_EQ(editor->programText(), std::string("*") + name + "*"); // as the window opened
    editor->idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.125f);
    EXPECT_EQ(editor->programText(), "*elsewhere*");
    std::thread([&] { editor->updateParameter(-1); }).join();
    param("MasterV")->setNormalized(0.5f);
    editor->idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    editor->close();
}

// A click on a knob without a drag makes its parameter current and changes nothing: no automation,
// and the program is not marked as changed. A drag automates the host and marks the program.
TEST_F(EditorTest, KnobClickChangesNothingADragAutomates) {
    ASSERT_TRUE(editor->open(nullptr));
    editor->idle();
    const int level = indexOf("O0Amp");
    CControl* knob = editor->control(level);
    ASSERT_NE(dynamic_cast<JAnimKnob*>(knob), nullptr);
    ASSERT_FALSE(param("O0Amp")->isGlobal);
    plugin->setParameter(level, 0.5f);
    editor->setProgramText(""); // as after a browser load
    const float before = plugin->getParameter(level);
    const CRect r = knob->getFrameRect();
    CFrame* frame = editor->getFrame();
    const CPoint start(r.left + r.width() / 2, r.top + r.height() / 2);
    gAutomations.clear();
    frame->mouseDown(start, kLButton, 1000);
    frame->mouseUp(start, kLButton);
    EXPECT_EQ(editor->currentParameter(), level);
    EXPECT_STREQ(editor->bigSliderDescription()->getText(), param("O0Amp")->nameTemplate());
    EXPECT_EQ(plugin->getParameter(level), before);
    EXPECT_TRUE(gAutomations.empty());
    EXPECT_EQ(editor->programText(), "");
    frame->mouseDown(start, kLButton, 5000);
    frame->mouseMoved(CPoint(start.x, start.y - 20), kLButton);
    frame->mouseUp(CPoint(start.x, start.y - 20), kLButton);
    EXPECT_GT(plugin->getParameter(level), before);
    ASSERT_FALSE(gAutomations.empty());
    EXPECT_EQ(gAutomations.back().index, level);
    EXPECT_FLOAT_EQ(gAutomations.back().value, plugin->getParameter(level));
    EXPECT_NE(editor->programText(), "");
    editor->close();
}

TEST(EditorMissingSkin, FailedOpenShowsTheMessageAndClosesClean) {
    ModuleFolderGuard guard; // an empty data folder: no skin files
    {
        std::unique_ptr<tolvar_brume> plugin(new tolvar_brume(nullptr));
        GuiEditor* editor = plugin->getGuiEditor();
        EXPECT_FALSE(editor->open(nullptr));
        ASSERT_NE(editor->getFrame(), nullptr);
        EXPECT_EQ(editor->getFrame()->getNbViews(), 1);
        editor->idle();
        editor->close();
        EXPECT_EQ(CView::liveCount(), 0);
        EXPECT_FALSE(editor->open(nullptr));
        // No close: the plug-in's teardown closes the window before the engine goes.
    }
    EXPECT_EQ(CView::liveCount(), 0);
    EXPECT_EQ(CBitmap::liveCount(), 0);
}

TEST_F(EditorTest, MenuPickThroughThePopupSetsTheParameter) {
    ASSERT_TRUE(editor->open(nullptr));
    editor->idle();
    const int mode = indexOf("PC");
    auto* menu = dynamic_cast<TinyMenu*>(editor->control(mode));
    ASSERT_NE(menu, nullptr);
    CFrame* frame = editor->getFrame();
    const CRect r = menu->getFrameRect();
    frame->mouseDown(CPoint(r.left + 3, r.top + 3), kLButton, 1000); // left of the step zones
    frame->mouseUp(CPoint(r.left + 3, r.top + 3), kLButton);
    ASSERT_EQ(frame->getPopupLevelCount(), 1);
    EXPECT_EQ(frame->getPopupMenu(0), menu->popup());
    ASSERT_TRUE(frame->pickMenuEntry(menu->popup(), 2));
    EXPECT_EQ(frame->getPopupLevelCount(), 0);
    EXPECT_FLOAT_EQ(param("PC")->getValue(), 2.0f); // MONO
    EXPECT_EQ(editor->currentParameter(), mode);
    ASSERT_FALSE(gAutomations.empty());
    EXPECT_EQ(gAutomations.back().index, mode);
    // The step zone at the right end: one entry back.
    frame->mouseDown(CPoint(r.right - 12, r.top + 3), kLButton, 5000);
    frame->mouseUp(CPoint(r.right - 12, r.top + 3), kLButton);
    EXPECT_FLOAT_EQ(param("PC")->getValue(), 1.0f);
    editor->close();
}
