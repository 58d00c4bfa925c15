// The plug-in's audio entry runs with flush-to-zero and denormals-are-zero and hands the caller's
// floating-point mode back unchanged. The host's time request comes from inside the entry, so the
// fake host sees the mode the render runs with.
#include <gtest/gtest.h>

#include <vector>

#include "os/float_mode.h"
#include "plugin/tolvar_brume.h"

#if BRUME_HAS_SSE_CONTROL

namespace {

struct ModeHost {
    static inline unsigned seenInside = 0;
    static inline int requests = 0;
    static intptr_t callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetTime:
            ++requests;
            seenInside = _mm_getcsr();
            return 0;
        default: return 0;
        }
    }
};

} // namespace

TEST(AudioEntryFloatMode, RendersWithDenormalsFlushedAndRestoresTheCallersMode) {
    AudioEffect* object = createEffectInstance(&ModeHost::callback);
    ASSERT_NE(object, nullptr);
    AEffect* effect = object->getAeffect();
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    const unsigned original = _mm_getcsr();
    // The caller's mode as it is, then one with flush-to-zero already on and rounding towards zero.
    for (unsigned caller : {original & ~0x8040u, original | 0x8000u | 0x6000u}) {
        _mm_setcsr(caller);
        ModeHost::requests = 0;
        effect->processReplacing(effect, nullptr, out, 256);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(original);
        EXPECT_EQ(ModeHost::requests, 1);
        EXPECT_EQ(ModeHost::seenInside & 0x8040u, 0x8040u);
        EXPECT_EQ(ModeHost::seenInside & 0x6000u, caller & 0x6000u); // only the two flags change
        EXPECT_EQ(after, caller);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

#endif
