#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/message.h"
#ifdef _WIN32
#include "os/message_box_win32.h"
#endif

TEST(OsMessage, ShownTextsAreRecordedAndTaken) {
    os::takeShownMessages();
    testing::internal::CaptureStderr();
    showMessage("File not found", "Tolvar Brume");
    showMessage(nullptr, nullptr);
    showMessage("no caption", nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Tolvar Brume: File not found\n: \n: no caption\n");
    EXPECT_EQ(os::takeShownMessages(), (std::vector<std::string>{"File not found", "", "no caption"}));
    EXPECT_TRUE(os::takeShownMessages().empty());
#ifdef _WIN32
    EXPECT_TRUE(os::dismissMessageBoxes(10000));
#endif
}

TEST(OsMessage, RecordKeepsTheLatestTexts) {
    os::takeShownMessages();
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
    ASSERT_EQ(texts.size(), 256u);
    EXPECT_EQ(texts.back(), "last");
#ifdef _WIN32
    EXPECT_TRUE(os::dismissMessageBoxes(10000));
#endif
}
