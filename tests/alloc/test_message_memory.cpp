// A message costs no memory that outlives it, and showing one allocates nothing (it may come from
// the audio thread): however long the text and however many come, only a bounded copy of each of
// the last few waits to be shown.
#include <gtest/gtest.h>

#include <string>

#include "allocation_counter.h"
#include "os/message.h"

TEST(MessageMemory, ShowingAllocatesNothingAndKeepsNothingOfTheText) {
    std::string text;
    while (text.size() < 2000000) text += "samples\\a file that is not there.wav\n";
    testing::internal::CaptureStderr();
    showMessage("warm up", "Tolvar Brume");
    os::takeShownMessages();
    alloc::reset();
    for (int load = 0; load < 60; ++load) showMessage(text.c_str(), "Tolvar Brume");
    const size_t count = alloc::count();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(os::waitingMessages(), os::kMaxWaitingMessages);
    os::takeShownMessages();
}
