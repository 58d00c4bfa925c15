// The preset browser: the scan of the two trees, MIDI selection through the editor's idle, stepping
// at the edges, loading (prefixed files, files without a program, refused programs) and saving with
// scripted dialogs and with the kit's own dialog.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "core/program_chunk.h"
#include "editor/controls.h"
#include "editor/kit_dialogs.h"
#include "editor/preset_browser.h"
#include "gui/frame.h"
#include "gui/view.h"
#include "os/message.h"
#include "test_os_temp_dir.h"
#include "test_preset_tree.h"

namespace {

namespace fs = std::filesystem;

// Answers the save questions from a script: each save-name answer is a path ("" cancels), each
// yes/no answer a bool. Records what was offered and asked.
class ScriptedDialogs : public PresetDialogs {
public:
    void askSaveFileName(CFrame*, const std::string& path, PathAnswer answer) override {
        offered.push_back(path);
        if (paths.empty()) return;
        const std::string chosen = paths.front();
        paths.pop_front();
        answer(!chosen.empty(), chosen);
    }
    void askYesNo(CFrame*, const std::string& text, YesNoAnswer answer) override {
        asked.push_back(text);
        if (answers.empty()) return;
        const bool yes = answers.front();
        answers.pop_front();
        answer(yes);
    }
    std::deque<std::string> paths;
    std::deque<bool> answers;
    std::vector<std::string> offered, asked;
};

std::vector<std::string> bankNames(const std::vector<BankRecord>& banks) {
    std::vector<std::string> names;
    for (const BankRecord& b : banks) names.push_back(b.name);
    return names;
}

} // namespace

TEST(PresetScan, OrderFiltersAndEmptyFolders) {
    OsTempDir dir;
    std::vector<std::string> factoryFiles = {
        "Zen/a/x.brz",          "Ambient/pads/p1.brz", "Ambient/pads/.brz",   "Ambient/pads/p2.BRZ",
        "Ambient/pads/p3.fxp",  "Ambient/pads/n.txt",  "Ambient/Bass/b1.brz", "My Kelvane/x/k.brz",
        ".dot/c/d.brz",         "..skip/c/d.brz",      "Empty/texts/t.txt",   "HalfEmpty/none/n.txt",
        "HalfEmpty/some/s.brz", "Ambient/pads/x.brzz",
    };
    // Names that differ only in case are one folder on a case-insensitive file system (Windows).
#ifdef _WIN32
    const bool caseSensitive = false;
#else
    const bool caseSensitive = true;
#endif
    if (caseSensitive) factoryFiles.insert(factoryFiles.end(), {"ambient/a/x.brz", "Ambient/bass/b2.brz"});
    for (const std::string& f : factoryFiles) dir.writeFile("factory/" + f);
    dir.writeFile("user/Ambient/mine/m.brz");
    dir.writeFile("user/Ambient/empty/readme.txt");
    const std::vector<BankRecord> banks =
        scanPresetTrees(dir.logical() + "\\factory", dir.logical() + "\\user");
    std::vector<std::string> expected = {"My Kelvane", ".dot", "Ambient", "Ambient", "HalfEmpty", "Zen"};
    if (caseSensitive) expected.push_back("ambient");
    EXPECT_EQ(bankNames(banks), expected);
    ASSERT_EQ(banks.size(), expected.size());
    EXPECT_EQ(banks[2].root, dir.logical() + "\\factory"); // the factory bank before the user bank
    EXPECT_EQ(banks[3].root, dir.logical() + "\\user");
    const BankRecord& ambient = banks[2];
    ASSERT_EQ(ambient.categories.size(), caseSensitive ? 3u : 2u);
    EXPECT_EQ(ambient.categories[0].name, "Bass"); // byte order: upper case first
    if (caseSensitive) {
        EXPECT_EQ(ambient.categories[1].name, "bass");
    }
    EXPECT_EQ(ambient.categories.back().name, "pads");
    const std::vector<ProgramRecord>& pads = ambient.categories.back().programs;
    ASSERT_EQ(pads.size(), 2u); // ".brz" is too short, ".BRZ", ".txt" and ".brzz" are no presets
    EXPECT_EQ(pads[0].name, "p1");
    EXPECT_EQ(pads[0].extension, ".brz");
    EXPECT_EQ(pads[1].name, "p3");
    EXPECT_EQ(pads[1].extension, ".fxp");
    ASSERT_EQ(banks[3].categories.size(), 1u);
    EXPECT_EQ(banks[3].categories[0].name, "mine");
    ASSERT_EQ(banks[4].categories.size(), 1u);
    EXPECT_EQ(banks[4].categories[0].name, "some");

    EXPECT_TRUE(scanPresetTrees(dir.logical() + "\\missing", "").empty());
}

TEST(PresetScan, HelpersFileNamesAndMenus) {
    std::string name = "a/b:c?<>\"\\|*.brz";
    EXPECT_TRUE(sanitiseFileName(name));
    EXPECT_EQ(name, "a_b_c_______.brz");
    std::string plain = "Pad 1.brz";
    EXPECT_FALSE(sanitiseFileName(plain));

    CategoryRecord category;
    EXPECT_TRUE(addPresetFile(category, "x.fxp"));
    EXPECT_FALSE(addPresetFile(category, ".fxp"));
    EXPECT_FALSE(addPresetFile(category, "y.Fxp"));
    ASSERT_EQ(category.programs.size(), 1u);
    EXPECT_EQ(category.programs[0].name, "x");

    COptionMenu menu(CRect(0, 0, 10, 10), nullptr, 0);
    menu.addEntry("one");
    menu.addEntry("two");
    menu.addEntry("two");
    EXPECT_EQ(findMenuEntry(&menu, "two"), 1);
    EXPECT_EQ(findMenuEntry(&menu, "Two"), -1);
    EXPECT_EQ(findMenuEntry(nullptr, "two"), -1);
}

TEST(PresetScan, UserFolderFromTheEnvironment) {
    const std::string appData = os::getEnv("APPDATA"), xdg = os::getEnv("XDG_DATA_HOME"),
                      home = os::getEnv("HOME");
    setTestEnv("APPDATA", "\\data\\app");
    EXPECT_EQ(userDataFolder(), "\\data\\app");
    setTestEnv("APPDATA", nullptr);
#ifdef _WIN32
    // Windows has only APPDATA; the other variables name nothing there.
    setTestEnv("XDG_DATA_HOME", "/xdg/data");
    setTestEnv("HOME", "/home/someone");
    EXPECT_EQ(userDataFolder(), "");
    EXPECT_EQ(userPatchesRoot(true), "");
#else
    setTestEnv("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(userDataFolder(), "\\xdg\\data");
    setTestEnv("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
    setTestEnv("HOME", "/home/someone");
    EXPECT_EQ(userDataFolder(), "\\home\\someone\\.local\\share");
    EXPECT_EQ(userPatchesRoot(false), "\\home\\someone\\.local\\share\\tolvar_brume_userdata\\patches");
    setTestEnv("HOME", nullptr);
    setTestEnv("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(userDataFolder(), "");
    EXPECT_EQ(userPatchesRoot(true), "");
#endif
    auto restore = [](const char* name, const std::string& value) {
        setTestEnv(name, value.empty() ? nullptr : value.c_str());
    };
    restore("APPDATA", appData);
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}

TEST(PresetScan, SafeWriteReplacesOrKeeps) {
    OsTempDir dir;
    dir.writeFile("old.brz", "old");
    const std::string target = dir.logical() + "\\old.brz";
    EXPECT_TRUE(writeFileSafely(target, "new!", 4));
    EXPECT_EQ(osReadAll(std::fopen((dir.real() + "/old.brz").c_str(), "rb")), "new!");
    EXPECT_FALSE(fs::exists(dir.real() + "/old.brz.tmp"));
    EXPECT_FALSE(writeFileSafely(dir.logical() + "\\missing\\x.brz", "x", 1));
    dir.makeDir("folder.brz"); // a folder is never replaced by a file
    EXPECT_FALSE(writeFileSafely(dir.logical() + "\\folder.brz", "x", 1));
    EXPECT_TRUE(fs::is_directory(dir.real() + "/folder.brz"));
    EXPECT_FALSE(fs::exists(dir.real() + "/folder.brz.tmp"));
}

namespace {

// Bank "Kelvane Test" with the categories "c1" (programs 0..2) and "c2" (programs 3..6), and a bank
// "Other" with one category "solo" (program 7); the window is open headless.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree = std::make_unique<PresetTree>();
        for (int i = 0; i < 3; ++i) tree->writePreset("Kelvane Test/c1/p" + std::to_string(i) + ".brz", i);
        for (int i = 3; i < 7; ++i) tree->writePreset("Kelvane Test/c2/p" + std::to_string(i) + ".brz", i);
        tree->writePreset("Other/solo/p7.brz", 7);
        editor = tree->editor;
        ASSERT_TRUE(editor->open(nullptr));
        editor->idle(); // the learn buttons settle at the first idle
        os::takeShownMessages();
    }
    void TearDown() override {
        editor->close();
        tree.reset();
        EXPECT_EQ(CView::liveCount(), 0);
    }
    // The selection as {bank, category, program}.
    std::vector<int> selection() const {
        return {editor->selectedBank(), editor->selectedCategory(), editor->selectedProgram()};
    }
    void expectLoaded(int number) {
        EXPECT_NEAR(tree->probeNow(), PresetTree::probeValue(number), 1e-5f);
        char name[65];
        tree->plugin->getProgramNameFull(name);
        EXPECT_EQ(std::string(name), "p" + std::to_string(number));
        EXPECT_EQ(editor->programText(), "");
    }
    std::string currentTitle(COptionMenu* menu) const {
        const char* title = menu ? menu->getCurrentTitle() : nullptr;
        return title ? title : "";
    }

    std::unique_ptr<PresetTree> tree;
    GuiEditor* editor = nullptr;
};

} // namespace

TEST_F(BrowserTest, MenusShowTheTreeAndPicksLoad) {
    ASSERT_NE(editor->bankMenu(), nullptr);
    ASSERT_NE(editor->programMenu(), nullptr);
    ASSERT_EQ(editor->bankMenu()->getNbEntries(), 2);
    EXPECT_STREQ(editor->bankMenu()->getEntry(0)->getTitle(), "Kelvane Test");
    EXPECT_EQ(editor->categoryMenu()->getNbEntries(), 2);
    EXPECT_EQ(editor->programMenu()->getNbEntries(), 3);
    // The start preset is not in this tree: its name stays marked.
    EXPECT_EQ(editor->programText().front(), '*');

    CFrame* frame = editor->getFrame();
    ASSERT_TRUE(frame->pickMenuEntry(editor->programMenu(), 2));
    expectLoaded(2);
    ASSERT_TRUE(frame->pickMenuEntry(editor->categoryMenu(), 1)); // first program of "c2"
    expectLoaded(3);
    EXPECT_EQ(editor->baseCategory(), 0); // menu picks keep the base category
    ASSERT_TRUE(frame->pickMenuEntry(editor->bankMenu(), 1));
    expectLoaded(7);
    EXPECT_EQ(currentTitle(editor->categoryMenu()), "solo");

    // An edit of a patch parameter marks the program as changed.
    editor->setParameter(tree->probe, 0.5f);
    EXPECT_EQ(editor->programText(), "* p7 *");
}

TEST_F(BrowserTest, MidiSelectionIsAppliedByIdle) {
    editor->selectProgram(5); // base category c1 (3 programs): the third program of c2
    EXPECT_EQ(selection(), (std::vector<int>{0, 0, 0}));
    editor->idle();
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 2}));
    expectLoaded(5);
    EXPECT_EQ(editor->baseCategory(), 0);

    editor->selectProgram(100); // past every category: nothing
    editor->idle();
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 2}));

    editor->selectCategory(1); // base category c2: program 1 is p4
    editor->selectProgram(1);
    editor->idle();
    EXPECT_EQ(editor->baseCategory(), 1);
    expectLoaded(4);

    editor->selectBank(1);
    editor->idle();
    EXPECT_EQ(selection(), (std::vector<int>{1, 0, 0}));
    expectLoaded(7);
    editor->selectBank(9); // past the last bank: the bank stays
    editor->idle();
    EXPECT_EQ(editor->selectedBank(), 1);
    EXPECT_EQ(currentTitle(editor->bankMenu()), "Other");

    // Closed: ignored, also after reopening.
    editor->close();
    editor->selectBank(0);
    ASSERT_TRUE(editor->open(nullptr));
    const std::vector<int> before = selection();
    editor->idle();
    EXPECT_EQ(selection(), before);
}

TEST_F(BrowserTest, SteppingAtTheEdges) {
    editor->stepProgram(-1); // back from the bank's first program: the last one of its first category
    EXPECT_EQ(selection(), (std::vector<int>{0, 0, 2}));
    expectLoaded(2);
    editor->stepProgram(1); // on into the next category
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 0}));
    expectLoaded(3);
    editor->stepProgram(-1);
    EXPECT_EQ(selection(), (std::vector<int>{0, 0, 2}));
    for (int i = 0; i < 4; ++i) editor->stepProgram(1);
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 3}));
    editor->stepProgram(1); // on from the bank's last program: the first of its last category
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 0}));
    expectLoaded(3);
    editor->stepCategory(5);
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 0}));
    editor->stepCategory(-1); // back: the category's last program
    EXPECT_EQ(selection(), (std::vector<int>{0, 0, 2}));

    // The next button, as a click.
    ASSERT_NE(editor->nextButton(), nullptr);
    const CRect r = editor->nextButton()->getFrameRect();
    editor->getFrame()->mouseDown(CPoint(r.left + 2, r.top + 2), kLButton, 1000);
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 0}));
}

TEST_F(BrowserTest, LoadingPrefixedBrokenAndHeaderlessFiles) {
    const fs::path c1 = tree->factory() / "Kelvane Test" / "c1";
    // A file with bytes before the program (as a host's program file has) loads.
    PresetTree::writeBytes(c1 / "p0.brz", tree->presetBytes(10), "some header bytes ");
    // A file without the vendor field is no preset.
    PresetTree::writeBytes(c1 / "p1.brz", std::vector<uint8_t>(300, 'x'));
    // A program cut short after its header is refused.
    std::vector<uint8_t> cut = tree->presetBytes(12);
    cut.resize(chunk::kHeaderSize + 2);
    PresetTree::writeBytes(c1 / "p2.brz", cut);

    ASSERT_TRUE(editor->loadSelectedProgram());
    EXPECT_NEAR(tree->probeNow(), PresetTree::probeValue(10), 1e-5f);

    editor->setParameter(tree->probe, 0.5f); // marks the program as changed
    const std::string marked = editor->programText();
    EXPECT_EQ(marked, "* p0 *");
    editor->stepProgram(1); // no header: nothing changes
    EXPECT_FLOAT_EQ(tree->probeNow(), 0.5f);
    EXPECT_EQ(editor->programText(), marked);
    EXPECT_TRUE(os::takeShownMessages().empty());

    editor->stepProgram(1); // refused: the name and the mark stay, the failure is told
    EXPECT_FLOAT_EQ(tree->probeNow(), 0.5f);
    char name[65];
    tree->plugin->getProgramNameFull(name);
    EXPECT_STREQ(name, "p0");
    EXPECT_EQ(editor->programText(), marked);
    const std::vector<std::string> shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("p2.brz"), std::string::npos);
}

TEST_F(BrowserTest, SavingWithScriptedDialogs) {
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& dialogs = *owned;
    editor->setDialogs(std::move(owned));
    ASSERT_TRUE(editor->loadSelectedProgram()); // p0 of the factory bank
    const fs::path init = tree->user() / "user" / "init";

    // Cancel: nothing written.
    dialogs.paths = {""};
    editor->saveProgram();
    ASSERT_EQ(dialogs.offered.size(), 1u);
    EXPECT_EQ(dialogs.offered[0], os::toLogicalPath(init.string()) + "\\p0.brz");
    EXPECT_FALSE(fs::exists(init / "p0.brz"));

    // From a factory bank into user\init, then selected there.
    const float glc = tree->plugin->getEngine()->glc;
    dialogs.paths = {dialogs.offered[0]};
    editor->saveProgram();
    ASSERT_TRUE(fs::exists(init / "p0.brz"));
    EXPECT_EQ(currentTitle(editor->bankMenu()), "user");
    EXPECT_EQ(currentTitle(editor->categoryMenu()), "init");
    EXPECT_EQ(currentTitle(editor->programMenu()), "p0");
    EXPECT_EQ(editor->programText(), "");
    EXPECT_EQ(editor->baseCategory(), 0);
    EXPECT_EQ(tree->plugin->getEngine()->glc, glc); // the engine's own value is back
    // The file holds GLC = 1.
    {
        const std::string bytes = PresetTree::readFile(init / "p0.brz");
        tolvar_brume other(nullptr);
        ASSERT_EQ(other.setChunk(const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()), false),
                  1);
        EXPECT_EQ(other.getEngine()->glc, 1.0f);
    }

    // A user bank saves into its own category; a bare name gets ".brz". Saving over the file asks:
    // "No" keeps the old file, "Yes" replaces it.
    std::ofstream(init / "keep.brz") << "old";
    dialogs.paths = {os::toLogicalPath((init / "keep").string())};
    dialogs.answers = {false};
    editor->saveProgram();
    EXPECT_EQ(dialogs.offered.back(), os::toLogicalPath(init.string()) + "\\p0.brz");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0],
              os::toLogicalPath((init / "keep.brz").string()) + "\nFile Exists, Do you want to overwrite?");
    EXPECT_EQ(PresetTree::readFile(init / "keep.brz"), "old");
    dialogs.paths = {os::toLogicalPath((init / "keep.brz").string())};
    dialogs.answers = {true};
    editor->saveProgram();
    EXPECT_NE(PresetTree::readFile(init / "keep.brz"), "old");
    EXPECT_EQ(currentTitle(editor->programMenu()), "keep");

    // An unwritable target: reported, and the program keeps its name.
    os::takeShownMessages();
    dialogs.paths = {os::toLogicalPath((tree->user() / "no" / "such" / "x.brz").string())};
    editor->saveProgram();
    const std::vector<std::string> shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Can not open file for saving");
    char name[65];
    tree->plugin->getProgramNameFull(name);
    EXPECT_STREQ(name, "keep");

    // A path with fewer than three separators (here: none, the current folder) is saved, and its
    // name stays as the menu's mark.
    {
        OsTempDir here;
        const fs::path previous = fs::current_path();
        fs::current_path(here.real());
        dialogs.paths = {"loose.brz"};
        editor->saveProgram();
        fs::current_path(previous);
        EXPECT_TRUE(fs::exists(fs::path(here.real()) / "loose.brz"));
        EXPECT_EQ(editor->programText(), "loose");
        EXPECT_EQ(selection(), (std::vector<int>{0, 0, 0})); // as the rescan left it
    }

    // The offered name is made safe for the file system.
    tree->plugin->setProgramNameFull("a/b:c?");
    dialogs.paths = {""};
    editor->saveProgram();
    const std::string offered = dialogs.offered.back();
    EXPECT_EQ(offered.substr(offered.rfind('\\') + 1), "a_b_c_.brz");
}

TEST_F(BrowserTest, SavingThroughTheKitDialog) {
#ifdef _WIN32
    // Windows asks through the system's dialogs; the kit's are set here to test them all the same.
    EXPECT_EQ(dynamic_cast<KitDialogs*>(editor->dialogs()), nullptr);
    editor->setDialogs(createKitDialogs());
#endif
    ASSERT_TRUE(editor->loadSelectedProgram());
    auto* dialogs = dynamic_cast<KitDialogs*>(editor->dialogs());
    ASSERT_NE(dialogs, nullptr);
    ASSERT_NE(editor->saveButton(), nullptr);
    CFrame* frame = editor->getFrame();
    const CRect save = editor->saveButton()->getFrameRect();
    frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 1000);
    ASSERT_TRUE(dialogs->busy());
    const fs::path init = tree->user() / "user" / "init";
    EXPECT_EQ(std::string(dialogs->field()->getText()), (init / "p0.brz").string());

    // The panel beneath takes no click while the dialog is open.
    const CRect next = editor->nextButton()->getFrameRect();
    frame->mouseDown(CPoint(next.left + 2, next.top + 2), kLButton, 3000);
    EXPECT_EQ(editor->selectedProgram(), 0);

    // A bare name is saved in the offered folder, with ".brz".
    dialogs->field()->setText("mine");
    const CRect ok = dialogs->okButton()->getFrameRect();
    frame->mouseDown(CPoint(ok.left + 3, ok.top + 3), kLButton, 5000);
    frame->mouseUp(CPoint(ok.left + 3, ok.top + 3), kLButton);
    editor->idle();
    EXPECT_FALSE(dialogs->busy());
    ASSERT_TRUE(fs::exists(init / "mine.brz"));
    EXPECT_EQ(currentTitle(editor->programMenu()), "mine");

    // Saving again over it asks; "No" keeps the file and closes the question.
    frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 7000);
    ASSERT_TRUE(dialogs->busy());
    EXPECT_EQ(std::string(dialogs->field()->getText()), (init / "mine.brz").string());
    const auto written = fs::last_write_time(init / "mine.brz");
    ASSERT_TRUE(dialogs->press(true));
    editor->idle();
    ASSERT_TRUE(dialogs->busy()); // the overwrite question
    EXPECT_EQ(dialogs->field(), nullptr);
    ASSERT_TRUE(dialogs->press(false));
    editor->idle();
    EXPECT_FALSE(dialogs->busy());
    EXPECT_EQ(fs::last_write_time(init / "mine.brz"), written);

    // Closing the window with a question open drops it.
    frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 9000);
    ASSERT_TRUE(dialogs->busy());
    editor->close();
    EXPECT_FALSE(dialogs->busy());
    ASSERT_TRUE(editor->open(nullptr));
}

TEST(PresetBrowserEmpty, NoBanksMeansNoAction) {
    PresetTree tree;
    GuiEditor* editor = tree.editor;
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_TRUE(editor->banks().empty());
    EXPECT_STREQ(editor->categoryMenu()->getCurrentTitle(), "no banks");
    EXPECT_STREQ(editor->programMenu()->getCurrentTitle(), "no prog");
    const float before = tree.probeNow();
    editor->stepProgram(1);
    editor->stepCategory(-1);
    editor->browseBank(0);
    editor->browseCategory(0);
    editor->browseProgram(0);
    EXPECT_FALSE(editor->loadSelectedProgram());
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& dialogs = *owned;
    editor->setDialogs(std::move(owned));
    editor->saveProgram();
    EXPECT_TRUE(dialogs.offered.empty());
    EXPECT_EQ(tree.probeNow(), before);
    // Opening the window made the user folders.
    EXPECT_TRUE(fs::is_directory(tree.user()));
    editor->close();
}
