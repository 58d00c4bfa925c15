// The preset browser: the scan of the two trees, MIDI selection through the editor's idle, stepping
// at the edges, loading (prefixed files, files without a program, refused programs) and saving with
// scripted dialogs and with the kit's own dialog.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>

#include "core/program_chunk.h"
#include "editor/controls.h"
#include "editor/kit_dialogs.h"
#include "editor/preset_browser.h"
#include "gui/frame.h"
#include "gui/kit_font.h"
#include "gui/view.h"
#include "os/file_ops.h"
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
    // ".brz" is too short, ".txt" and ".brzz" are no presets; ".BRZ" is one, kept as written.
    ASSERT_EQ(pads.size(), 3u);
    EXPECT_EQ(pads[0].name, "p1");
    EXPECT_EQ(pads[0].extension, ".brz");
    EXPECT_EQ(pads[1].name, "p2");
    EXPECT_EQ(pads[1].extension, ".BRZ");
    EXPECT_EQ(pads[2].name, "p3");
    EXPECT_EQ(pads[2].extension, ".fxp");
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
    EXPECT_TRUE(addPresetFile(category, "Pad v1.2.Fxp"));
    EXPECT_FALSE(addPresetFile(category, "Pad v1.2"));
    EXPECT_FALSE(addPresetFile(category, "x.brz.txt"));
    ASSERT_EQ(category.programs.size(), 2u);
    EXPECT_EQ(category.programs[0].name, "x");
    EXPECT_EQ(category.programs[1].name, "Pad v1.2");
    EXPECT_EQ(category.programs[1].extension, ".Fxp");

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
    // A data folder that does not exist yet is made, whichever variable names it.
    OsTempDir dir;
    setTestEnv("XDG_DATA_HOME", (dir.real() + "/not/yet").c_str());
    EXPECT_EQ(userPatchesRoot(true),
              os::toLogicalPath(dir.real()) + "\\not\\yet\\tolvar_brume_userdata\\patches");
    EXPECT_TRUE(fs::is_directory(dir.real() + "/not/yet/tolvar_brume_userdata/patches"));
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
    // A file that merely has the name a temporary file might have is none of the save's business.
    dir.writeFile("old.brz.tmp", "unrelated");
    const std::string target = dir.logical() + "\\old.brz";
    EXPECT_TRUE(os::writeFileSafely(target, "new!", 4));
    EXPECT_EQ(PresetTree::readFile(fs::path(dir.real()) / "old.brz"), "new!");
    EXPECT_EQ(PresetTree::readFile(fs::path(dir.real()) / "old.brz.tmp"), "unrelated");
    // A failure answers the system's reason.
    std::string why;
    EXPECT_FALSE(os::writeFileSafely(dir.logical() + "\\missing\\x.brz", "x", 1, &why));
#ifdef _WIN32
    EXPECT_FALSE(why.empty());
#else
    EXPECT_EQ(why, "No such file or directory");
#endif
    dir.makeDir("folder.brz"); // a folder is never replaced by a file
    EXPECT_FALSE(os::writeFileSafely(dir.logical() + "\\folder.brz", "x", 1, &why));
    EXPECT_EQ(why, os::errorText(EISDIR));
    EXPECT_TRUE(fs::is_directory(dir.real() + "/folder.brz"));
    // Nothing else was left behind.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.real())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

#ifndef _WIN32
// A preset kept elsewhere behind a link gets the new content and stays a link; a private preset
// stays private.
TEST(PresetScan, SafeWriteKeepsLinksAndPermissions) {
    OsTempDir dir;
    dir.writeFile("store/real.brz", "old");
    fs::create_symlink("store/real.brz", fs::path(dir.real()) / "link.brz");
    fs::permissions(fs::path(dir.real()) / "store" / "real.brz",
                    fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(os::writeFileSafely(dir.logical() + "\\link.brz", "new", 3));
    EXPECT_TRUE(fs::is_symlink(fs::path(dir.real()) / "link.brz"));
    EXPECT_EQ(PresetTree::readFile(fs::path(dir.real()) / "store" / "real.brz"), "new");
    EXPECT_EQ(fs::status(fs::path(dir.real()) / "store" / "real.brz").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.real() + "/store"), fs::directory_iterator()), 1);
    // A link to a file not made yet makes it there.
    fs::create_symlink("store/later.brz", fs::path(dir.real()) / "later.brz");
    EXPECT_TRUE(os::writeFileSafely(dir.logical() + "\\later.brz", "x", 1));
    EXPECT_EQ(PresetTree::readFile(fs::path(dir.real()) / "store" / "later.brz"), "x");
}
#endif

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
        os::takeShownMessages(); // none of an earlier test's messages comes up in this window
        ASSERT_TRUE(editor->open(nullptr));
        editor->idle(); // the learn buttons settle at the first idle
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

    // A failed load changes nothing but the menu, which shows the selected entry: the mark of the
    // changed program goes, and the sound is left alone (no reset of the engine).
    SynthEngine* e = tree->plugin->getEngine();
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    // A held key stays held unless the engine is reset (which the next block would carry out).
    auto sounding = [&] {
        tree->plugin->processReplacing(nullptr, outputs, 64);
        return e->heldCount == 1;
    };
    sounding(); // the load's own reset
    e->midiEvent(0x90, 60, 100);
    ASSERT_TRUE(sounding());
    editor->setParameter(tree->probe, 0.5f); // marks the program as changed
    EXPECT_EQ(editor->programText(), "* p0 *");
    editor->stepProgram(1); // no header
    EXPECT_FLOAT_EQ(tree->probeNow(), 0.5f);
    // The menu goes on naming what plays (the changed p0) over the refused entry, and the refusal
    // is told.
    EXPECT_EQ(editor->programText(), "* p0 *");
    EXPECT_EQ(currentTitle(editor->programMenu()), "p1");
    EXPECT_EQ(os::takeShownMessages(),
              (std::vector<std::string>{"Can not load preset \"p1.brz\"\nThe file holds no program"}));
    EXPECT_TRUE(sounding());

    editor->stepProgram(1); // refused: the name stays, the failure is told
    EXPECT_FLOAT_EQ(tree->probeNow(), 0.5f);
    char name[65];
    tree->plugin->getProgramNameFull(name);
    EXPECT_STREQ(name, "p0");
    EXPECT_EQ(editor->programText(), "* p0 *");
    EXPECT_TRUE(sounding());
    EXPECT_EQ(
        os::takeShownMessages(),
        (std::vector<std::string>{"Can not load preset \"p2.brz\"\nIts program is damaged or incomplete"}));

    // From a program loaded as it stands: the menu names it, marked as a program the selected entry
    // does not stand for. A file gone since the scan gives the system's reason.
    editor->stepProgram(-2);
    EXPECT_NEAR(tree->probeNow(), PresetTree::probeValue(10), 1e-5f);
    EXPECT_EQ(editor->programText(), "");
    ASSERT_TRUE(fs::remove(c1 / "p2.brz"));
    editor->stepProgram(2);
    EXPECT_EQ(editor->programText(), "*p0*");
    EXPECT_EQ(currentTitle(editor->programMenu()), "p2");
    EXPECT_NEAR(tree->probeNow(), PresetTree::probeValue(10), 1e-5f);
    const std::vector<std::string> gone = os::takeShownMessages();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0], "Can not load preset \"p2.brz\"\n" + os::errorText(ENOENT));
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
    // The question shows the platform's own path.
    EXPECT_EQ(dialogs.asked[0], (init / "keep.brz").string() + "\nFile Exists, Do you want to overwrite?");
    EXPECT_EQ(PresetTree::readFile(init / "keep.brz"), "old");
    dialogs.paths = {os::toLogicalPath((init / "keep.brz").string())};
    dialogs.answers = {true};
    editor->saveProgram();
    EXPECT_NE(PresetTree::readFile(init / "keep.brz"), "old");
    EXPECT_EQ(currentTitle(editor->programMenu()), "keep");

    // An unwritable target: reported with the file and the system's reason, and the program keeps
    // its name. A '/' in a typed name (a folder that does not exist) is one.
    os::takeShownMessages();
    for (const char* typed : {"no\\such\\x.brz", "AC/DC Lead"}) {
        SCOPED_TRACE(typed);
        const std::string chosen = os::toLogicalPath(init.string()) + "\\" + typed;
        dialogs.paths = {chosen};
        editor->saveProgram();
        const std::vector<std::string> shown = os::takeShownMessages();
        ASSERT_EQ(shown.size(), 1u);
        const std::string written = os::displayPath(chosen) + (typed[0] == 'A' ? ".brz" : "");
        EXPECT_EQ(shown[0].substr(0, shown[0].rfind('\n')), "Can not open file for saving\n" + written);
        const std::string reason = shown[0].substr(shown[0].rfind('\n') + 1);
        EXPECT_GT(reason.size(), 4u) << shown[0];
        EXPECT_EQ(reason.find("Can not"), std::string::npos);
        char name[65];
        tree->plugin->getProgramNameFull(name);
        EXPECT_STREQ(name, "keep");
    }
#ifndef _WIN32
    EXPECT_EQ(os::takeShownMessages(), std::vector<std::string>{});
    dialogs.paths = {os::toLogicalPath(init.string()) + "\\AC/DC Lead"};
    editor->saveProgram();
    EXPECT_EQ(os::takeShownMessages(),
              std::vector<std::string>{"Can not open file for saving\n" + init.string() +
                                       "/AC/DC Lead.brz\nNo such file or directory"});
#endif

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

// Whatever name the dialog answers, the file saved ends in ".brz" unless it ends in ".brz" or ".fxp"
// already (in any letter case), so the browser lists it; the program is named as typed, less a
// final ".brz".
TEST_F(BrowserTest, SavedNamesAlwaysEndInAPresetExtension) {
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& dialogs = *owned;
    editor->setDialogs(std::move(owned));
    ASSERT_TRUE(editor->loadSelectedProgram());
    const fs::path init = tree->user() / "user" / "init";
    struct Case {
        const char* typed;
        const char* file;    // written in user\init
        const char* program; // the program's new name
        const char* shown;   // the program menu: its selected entry, or (marked '*') its override text
    };
    const Case cases[] = {
        {"Pad v1.2", "Pad v1.2.brz", "Pad v1.2", "Pad v1.2"},
        {"Mr. Bass", "Mr. Bass.brz", "Mr. Bass", "Mr. Bass"},
        {"Lead.txt", "Lead.txt.brz", "Lead.txt", "Lead.txt"},
        {"Bass.BRZ", "Bass.BRZ", "Bass", "Bass"},
        {"Keys.fxp", "Keys.fxp", "Keys.fxp", "*Keys.fxp"},
        {"Plain", "Plain.brz", "Plain", "Plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.paths = {os::toLogicalPath(init.string()) + "\\" + c.typed};
        editor->saveProgram();
        EXPECT_TRUE(fs::is_regular_file(init / c.file));
        char name[65];
        tree->plugin->getProgramNameFull(name);
        EXPECT_STREQ(name, c.program);
        // Listed in the browser.
        EXPECT_EQ(currentTitle(editor->categoryMenu()), "init");
        const std::string file = c.file;
        bool listed = false;
        for (const ProgramRecord& program : editor->banks()[static_cast<size_t>(editor->selectedBank())]
                                                .categories[static_cast<size_t>(editor->selectedCategory())]
                                                .programs)
            listed = listed || program.name + program.extension == file;
        EXPECT_TRUE(listed);
        if (c.shown[0] == '*') {
            EXPECT_EQ(editor->programText(), c.shown + 1);
        } else {
            EXPECT_EQ(editor->programText(), "");
            EXPECT_EQ(currentTitle(editor->programMenu()), c.shown);
        }
    }
    EXPECT_FALSE(fs::exists(init / "Pad v1.2"));
    EXPECT_FALSE(fs::exists(init / "Mr. Bass"));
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
    // The field holds the file name, selected whole; the folder stands above it.
    EXPECT_EQ(std::string(dialogs->field()->getText()), "p0.brz");
    EXPECT_EQ(frame->getFocusView(), dialogs->field());
    EXPECT_EQ(dialogs->field()->selectionStart(), 0);
    EXPECT_EQ(dialogs->field()->selectionEnd(), 6);
    // The folder's line (shortened in its middle where the path is long) ends in the folder's name.
    ASSERT_EQ(dialogs->lines().size(), 2u);
    EXPECT_EQ(dialogs->lines()[0], "Save preset as:");
    const std::string folder = dialogs->lines()[1];
    EXPECT_EQ(folder.compare(0, 8, "Folder: "), 0) << folder;
    EXPECT_EQ(folder.substr(folder.size() - 9), (fs::path("user") / "init").string()) << folder;
    if (folder.find("...") == std::string::npos) {
        EXPECT_EQ(folder, "Folder: " + init.string());
    }

    // Typing replaces the selected name; Home, End and Control+A move and select; a bare name is
    // saved in the folder shown, with ".brz".
    frame->typeText("in");
    frame->keyDown({0, kKeyHome, 0});
    frame->typeText("m");
    frame->keyDown({0, kKeyEnd, 0});
    frame->typeText("e");
    EXPECT_EQ(std::string(dialogs->field()->getText()), "mine");
    const CRect ok = dialogs->okButton()->getFrameRect();
    frame->mouseDown(CPoint(ok.left + 3, ok.top + 3), kLButton, 5000);
    frame->mouseUp(CPoint(ok.left + 3, ok.top + 3), kLButton);
    editor->idle();
    EXPECT_FALSE(dialogs->busy());
    ASSERT_TRUE(fs::exists(init / "mine.brz"));
    EXPECT_EQ(currentTitle(editor->programMenu()), "mine");

    // Escape cancels; Return confirms.
    frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 6000);
    ASSERT_TRUE(dialogs->busy());
    frame->typeText("gone\x1b");
    editor->idle();
    EXPECT_FALSE(dialogs->busy());
    EXPECT_FALSE(fs::exists(init / "gone.brz"));
    frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 6500);
    ASSERT_TRUE(dialogs->busy());
    frame->keyDown({0, kKeyEnd, 0});
    frame->keyDown({'a', kKeyNone, kControl});
    frame->typeText("Pad v1.2\r");
    editor->idle();
    EXPECT_FALSE(dialogs->busy());
    EXPECT_TRUE(fs::exists(init / "Pad v1.2.brz"));
    EXPECT_EQ(currentTitle(editor->programMenu()), "Pad v1.2");

    // A whole path typed is taken as it stands.
    {
        OsTempDir elsewhere;
        frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 6800);
        ASSERT_TRUE(dialogs->busy());
        dialogs->field()->setText((fs::path(elsewhere.real()) / "away").string().c_str());
        frame->typeText("\r");
        editor->idle();
        EXPECT_TRUE(fs::exists(fs::path(elsewhere.real()) / "away.brz"));
        EXPECT_EQ(editor->programText(), "away");
    }

    // Saving again over a file asks; "No" keeps the file and closes the question. The panel beneath
    // takes no click while the dialog is open.
    frame->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, 7000);
    ASSERT_TRUE(dialogs->busy());
    const int selected = editor->selectedProgram();
    const CRect next = editor->nextButton()->getFrameRect();
    frame->mouseDown(CPoint(next.left + 2, next.top + 2), kLButton, 7500);
    EXPECT_EQ(editor->selectedProgram(), selected);
    dialogs->field()->setText("mine");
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

// A host may close the window while a question or a message is up, and open it again: what was
// asked is dropped unanswered, nothing is saved, and the new window works as before.
TEST_F(BrowserTest, ClosingTheWindowDuringADialogDropsIt) {
#ifdef _WIN32
    editor->setDialogs(createKitDialogs());
#endif
    auto* dialogs = dynamic_cast<KitDialogs*>(editor->dialogs());
    ASSERT_NE(dialogs, nullptr);
    AEffect* effect = tree->plugin->getAeffect();
    int32_t time = 1000;
    auto clickSave = [&] {
        const CRect save = editor->saveButton()->getFrameRect();
        editor->getFrame()->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, time += 2000);
        ASSERT_TRUE(dialogs->busy());
    };
    auto closeAndReopen = [&] {
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_FALSE(dialogs->busy());
        editor->idle();
        ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, nullptr, 0.0f), 1);
        editor->idle();
        EXPECT_FALSE(dialogs->busy());
    };
    const fs::path init = tree->user() / "user" / "init";

    clickSave(); // the save dialog is up
    closeAndReopen();
    clickSave(); // OK pressed, its answer not delivered yet
    dialogs->field()->setText("closed");
    ASSERT_TRUE(dialogs->press(true));
    closeAndReopen();
    EXPECT_FALSE(fs::exists(init / "closed.brz"));

    fs::create_directories(init);
    std::ofstream(init / "kept.brz") << "old";
    clickSave();
    dialogs->field()->setText("kept");
    ASSERT_TRUE(dialogs->press(true));
    editor->idle();
    ASSERT_EQ(dialogs->lines().size(), 3u); // the overwrite question is up
    closeAndReopen();
    EXPECT_EQ(PresetTree::readFile(init / "kept.brz"), "old");

    if (!os::kSystemShowsMessages) {
        showMessage("Can not open file for saving", "Tolvar Brume");
        editor->idle(); // the message is up
        ASSERT_TRUE(dialogs->busy());
        closeAndReopen();
        EXPECT_TRUE(os::takeShownMessages().empty());
    }

    // The window works: a save goes through.
    clickSave();
    dialogs->field()->setText("after");
    ASSERT_TRUE(dialogs->press(true));
    editor->idle();
    EXPECT_TRUE(fs::exists(init / "after.brz"));
}

// Where the system shows no message boxes, the window shows the messages in the kit's dialog, one
// at a time, and nothing else can be clicked meanwhile.
TEST_F(BrowserTest, MessagesAreShownInTheWindow) {
    if (os::kSystemShowsMessages) GTEST_SKIP() << "the system's own message boxes show them";
    std::vector<uint8_t> cut = tree->presetBytes(12);
    cut.resize(chunk::kHeaderSize + 2);
    PresetTree::writeBytes(tree->factory() / "Kelvane Test" / "c1" / "p1.brz", cut);
    editor->stepProgram(1); // refused
    showMessage("second\nof two lines", "Tolvar Brume");
    auto* dialogs = dynamic_cast<KitDialogs*>(editor->dialogs());
    ASSERT_NE(dialogs, nullptr);
    EXPECT_FALSE(dialogs->busy());

    editor->idle();
    ASSERT_TRUE(dialogs->busy());
    EXPECT_EQ(dialogs->lines(), (std::vector<std::string>{"Tolvar Brume", "Can not load preset \"p1.brz\"",
                                                          "Its program is damaged or incomplete"}));
    EXPECT_EQ(dialogs->cancelButton(), nullptr); // OK only
    editor->stepProgram(1);                      // the panel beneath takes no click...
    const CRect next = editor->nextButton()->getFrameRect();
    editor->getFrame()->mouseDown(CPoint(next.left + 2, next.top + 2), kLButton, 1000);
    EXPECT_EQ(editor->selectedProgram(), 2); // ...but the browser's own calls still work

    const CRect ok = dialogs->okButton()->getFrameRect();
    editor->getFrame()->mouseDown(CPoint(ok.left + 3, ok.top + 3), kLButton, 3000);
    editor->getFrame()->mouseUp(CPoint(ok.left + 3, ok.top + 3), kLButton);
    editor->idle(); // the first goes, the second comes up
    ASSERT_TRUE(dialogs->busy());
    EXPECT_EQ(dialogs->lines(), (std::vector<std::string>{"Tolvar Brume", "second", "of two lines"}));
    ASSERT_TRUE(dialogs->press(true));
    editor->idle();
    EXPECT_FALSE(dialogs->busy());
    EXPECT_EQ(os::waitingMessages(), 0);
}

TEST(KitDialogText, LongLinesAreShortenedInTheirMiddle) {
    const std::string path = "/home/someone/.local/share/tolvar_brume_userdata/patches/" +
                             std::string(300, 'x') + "/init/My Sound.brz";
    const std::string shown = shortenInMiddle(path, 400);
    EXPECT_LE(kitfont::textWidth(shown.c_str()), 400);
    EXPECT_GT(kitfont::textWidth(shown.c_str()), 380); // as much as fits
    EXPECT_EQ(shown.compare(0, 13, "/home/someone"), 0);
    EXPECT_EQ(shown.substr(shown.size() - 12), "My Sound.brz");
    EXPECT_NE(shown.find("..."), std::string::npos);
    EXPECT_EQ(shortenInMiddle("short", 400), "short");
    // Characters are kept whole.
    const std::string accents =
        shortenInMiddle(std::string(200, 'a') + "\xC3\xA9\xC3\xA9" + std::string(200, 'b'), 100);
    EXPECT_EQ(accents.find("\xC3..."), std::string::npos);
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
