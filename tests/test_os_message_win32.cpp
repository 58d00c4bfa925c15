// Windows: a message from the audio path never waits for the user. The box is shown by a thread of
// its own; the render that raised it returns at once while the box is still on the screen.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/crc32.h"
#include "core/program_chunk.h"
#include "os/message.h"
#include "os/message_box_win32.h"
#include "plugin/tolvar_brume.h"
#include "test_factory_data.h"

namespace {

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

} // namespace

TEST(OsMessageWin32, AMessageOnTheAudioPathDoesNotWaitForTheUser) {
    WithoutFactoryData guard;
    std::unique_ptr<tolvar_brume> plugin(static_cast<tolvar_brume*>(createEffectInstance(&hostCallback)));
    ASSERT_NE(plugin, nullptr);
    plugin->setSampleRate(48000.0f);
    plugin->resume();
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    os::takeShownMessages();

    // What a patch loaded by program change does on the audio thread when a file it names is gone.
    double seconds = -1.0;
    std::thread audio([&] {
        const auto start = std::chrono::steady_clock::now();
        chunk::reportMissingDependencies({crc32NoCase("gone.wav")}, {"gone.wav"});
        plugin->processReplacing(nullptr, outputs, 512);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    audio.join();

    EXPECT_LT(seconds, 0.25);
    // Nobody has pressed OK: the box is still up (or about to be) on its own thread.
    EXPECT_GE(os::pendingMessageBoxes(), 1);
    EXPECT_EQ(os::takeShownMessages().size(), 1u);
    EXPECT_TRUE(os::dismissMessageBoxes(10000));
    EXPECT_EQ(os::pendingMessageBoxes(), 0);
}

TEST(OsMessageWin32, BoxesWaitInABoundedQueue) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) showMessage("many", "Tolvar Brume");
    testing::internal::GetCapturedStderr();
    os::takeShownMessages();
    EXPECT_LE(os::pendingMessageBoxes(), 17);
    EXPECT_TRUE(os::dismissMessageBoxes(10000));
    EXPECT_EQ(os::pendingMessageBoxes(), 0);
}

#endif
