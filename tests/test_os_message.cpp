#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "os/message.h"
#include "test_os_temp_dir.h"
#ifdef _WIN32
#include "os/message_box_win32.h"
#endif

namespace {

// Messages left by earlier tests go; the boxes of this one are closed at its end (Windows).
struct MessageTest : ::testing::Test {
    void SetUp() override { os::takeShownMessages(); }
    void TearDown() override {
        os::setMessageLog("");
#ifdef _WIN32
        EXPECT_TRUE(os::dismissMessageBoxes(10000));
#endif
    }
};

std::string repeatText(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

TEST_F(MessageTest, WaitingTextsAreTakenOnce) {
    testing::internal::CaptureStderr();
    showMessage("File not found", "Tolvar Brume");
    showMessage(nullptr, nullptr);
    showMessage("no caption", nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Tolvar Brume: File not found\n: \n: no caption\n");
    EXPECT_EQ(os::takeShownMessages(), (std::vector<std::string>{"File not found", "", "no caption"}));
    EXPECT_TRUE(os::takeShownMessages().empty());
}

TEST_F(MessageTest, AFullQueueKeepsTheLatestMessages) {
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) showMessage("m", "c");
        });
    for (std::thread& t : threads) t.join();
    showMessage("last", "c");
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> texts = os::takeShownMessages();
    ASSERT_EQ(texts.size(), static_cast<size_t>(os::kMaxWaitingMessages));
    EXPECT_EQ(texts.back(), "last");
}

// A message as long as a big patch's list of missing files: the box gets a bounded copy that says
// where the text is, the log gets the whole text, and nothing of it stays in memory.
TEST_F(MessageTest, LongMessagesAreCutForTheBoxAndLoggedWhole) {
    OsTempDir dir;
    const std::string log = dir.logical() + "\\not yet\\made\\messages.log";
    os::setMessageLog(log);
    EXPECT_EQ(os::messageLogShown(), os::displayPath(log));

    std::string text;
    for (int i = 0; text.size() < os::kMaxLoggedBytes - 100; ++i)
        text += "samples\\missing file " + std::to_string(i) + ".wav\n";
    text.resize(os::kMaxLoggedBytes - 100);
    text += "\nabove external dependencies for\nthis patch could not be found";
    ASSERT_LE(text.size(), os::kMaxLoggedBytes);
    testing::internal::CaptureStderr();
    for (int load = 0; load < 40; ++load) showMessage(text.c_str(), "Tolvar Brume");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_LT(printed.size(), 40u * 2 * os::kMaxShownBytes);

    EXPECT_EQ(os::waitingMessages(), os::kMaxWaitingMessages);
    os::Message shown;
    ASSERT_TRUE(os::takeMessage(shown));
    EXPECT_EQ(shown.caption, "Tolvar Brume");
    EXPECT_LE(lineCount(shown.text), static_cast<size_t>(os::kMaxShownLines) + 1);
    EXPECT_LE(shown.text.size(), os::kMaxShownBytes + 200 + log.size());
    EXPECT_EQ(shown.text.compare(0, 30, text, 0, 30), 0);
    const std::string note = "[...] The whole message is in " + os::displayPath(log);
    ASSERT_GE(shown.text.size(), note.size());
    EXPECT_EQ(shown.text.substr(shown.text.size() - note.size()), note);

    // The log starts afresh once past its size: it ends with the last message, whole.
    FILE* file = std::fopen(os::toRealPath(log).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const std::string logged = osReadAll(file);
    const std::string entry = "Tolvar Brume: " + text + "\n";
    ASSERT_GE(logged.size(), entry.size());
    EXPECT_LE(logged.size(), static_cast<size_t>(os::kMaxMessageLogBytes) + entry.size());
    EXPECT_TRUE(logged.compare(logged.size() - entry.size(), entry.size(), entry) == 0); // no 64 KB diff
}

// One message of 16 MB (a patch naming a great many missing files): the log keeps its first
// kMaxLoggedBytes bytes and says how many it left out, so the file stays bounded and is not rewritten
// whole at every load; the box says where the beginning of the message is.
TEST_F(MessageTest, TheLogKeepsTheBeginningOfAHugeMessage) {
    OsTempDir dir;
    const std::string log = dir.logical() + "\\messages.log";
    os::setMessageLog(log);
    const std::string text = std::string(16 << 20, 'x') + "\xC3\xA9";
    const size_t kept = os::kMaxLoggedBytes;
    const std::string expected = "Tolvar Brume: " + text.substr(0, kept) + "\n[... " +
                                 std::to_string(text.size() - kept) +
                                 " more bytes of this message are not logged]\n";
    testing::internal::CaptureStderr();
    for (int load = 0; load < 3; ++load) {
        showMessage(text.c_str(), "Tolvar Brume");
        FILE* file = std::fopen(os::toRealPath(log).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(osReadAll(file), repeatText(expected, load + 1)) << load;
    }
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> shown = os::takeShownMessages();
    ASSERT_EQ(shown.size(), 3u);
    const std::string note = "[...] The beginning of the message is in " + os::displayPath(log);
    ASSERT_GE(shown[0].size(), note.size());
    EXPECT_EQ(shown[0].substr(shown[0].size() - note.size()), note);
}

TEST_F(MessageTest, CutsFallBetweenCharacters) {
    // 1023 ASCII bytes, then a two-byte character across the limit: the cut comes before it.
    const std::string text = std::string(os::kMaxShownBytes - 1, 'a') + "\xC3\xA9" + "tail";
    testing::internal::CaptureStderr();
    showMessage(text.c_str(), "c");
    showMessage("short\nlines\nstay", "c");
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> texts = os::takeShownMessages();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(os::kMaxShownBytes - 1, 'a') + "\n[...]"); // no log set
    EXPECT_EQ(texts[1], "short\nlines\nstay");
}
