// The resonant ladder's per-frame loop against a plain cascade of one-pole stages computed in double:
// two half steps per frame with the same input, each feeding back the clipped sum of the last stage's
// two latest half-step outputs. The loop gathers the stages and the feedback source algebraically for
// speed, so it may differ from the cascade by float rounding only; so may the faster loop the slots run
// without a ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/filters/ladder_kernel.h"

namespace {

using filter_math::LadderRun;
using filter_math::StereoPair;

struct Channel {
    double y[4];
    double sum; // the last two half-step outputs of the fourth stage, added
    double dry, wet;
};

// One channel of count frames through the cascade; t and k start at t0, k0 and move by dt, dk per half
// step.
template <int Tap>
void cascade(std::vector<double>& x, Channel& c, double t0, double k0, double dt, double dk, double dryStep,
             double wetStep) {
    double t = t0, k = k0;
    for (double& v : x) {
        const double in = v;
        double halves = 0.0;
        for (int h = 1; h <= 2; ++h) {
            const double th = t + h * dt, kc = 0.17 * (k + h * dk), s = c.sum;
            const double u = in - kc * (s + std::fabs(s + 0.8) - std::fabs(s - 0.8));
            const double old4 = c.y[3];
            double prev = u;
            for (double& y : c.y) prev = y = y + th * (prev - y);
            c.sum = c.y[3] + old4;
            halves = c.sum;
        }
        t += 2 * dt;
        k += 2 * dk;
        const double tap = Tap == 4 ? halves * 0.5 : c.y[Tap - 1];
        v = in * c.dry + tap * c.wet;
        c.dry += dryStep;
        c.wet += wetStep;
    }
}

template <int Tap, bool Ramp, bool Fast> void compare(float t0, float k0, float dt, float dk) {
    SCOPED_TRACE(testing::Message() << "tap " << Tap << " ramp " << Ramp << " fast " << Fast << " t " << t0
                                    << " k " << k0);
    constexpr int frames = 32;
    constexpr int steps = 64;
    LadderRun r;
    r.y1 = StereoPair(0.1f, -0.2f);
    r.y2 = StereoPair(0.05f, -0.1f);
    r.y3 = StereoPair(0.0f, 0.02f);
    r.y4 = StereoPair(-0.03f, 0.04f);
    r.sum = StereoPair(-0.05f, 0.07f);
    r.dry = StereoPair(0.25f, 0.2f);
    r.wet = StereoPair(0.5f, 0.8f);
    const float dryStep = -0.001f, wetStep = 0.002f;
    Channel ch[2];
    for (int c = 0; c < 2; ++c) {
        const float init[4] = {c ? -0.2f : 0.1f, c ? -0.1f : 0.05f, c ? 0.02f : 0.0f, c ? 0.04f : -0.03f};
        for (int n = 0; n < 4; ++n) ch[c].y[n] = init[n];
        ch[c].sum = c ? 0.07f : -0.05f;
        ch[c].dry = c ? 0.2f : 0.25f;
        ch[c].wet = c ? 0.8f : 0.5f;
    }
    unsigned seed = 12345;
    double worst = 0.0;
    for (int step = 0; step < steps; ++step) {
        // Each step ramps from where the last one ended, as the slot's render does.
        const float tStart = t0 + (Ramp ? step * 2.0f * frames * dt : 0.0f);
        const float kStart = k0 + (Ramp ? step * 2.0f * frames * dk : 0.0f);
        r.t = StereoPair(tStart);
        r.k = StereoPair(kStart);
        r.tStep = StereoPair(Ramp ? dt : 0.0f);
        r.kStep = StereoPair(Ramp ? dk : 0.0f);
        r.tStep2 = StereoPair(Ramp ? 2.0f * dt : 0.0f);
        r.kStep2 = StereoPair(Ramp ? 2.0f * dk : 0.0f);
        r.dry = StereoPair(static_cast<float>(ch[0].dry), static_cast<float>(ch[1].dry));
        r.wet = StereoPair(static_cast<float>(ch[0].wet), static_cast<float>(ch[1].wet));
        r.dryStep = StereoPair(step % 2 ? dryStep : -dryStep, wetStep);
        r.wetStep = StereoPair(wetStep, step % 2 ? -wetStep : dryStep);
        std::vector<float> stereo(2 * frames);
        std::vector<double> in[2] = {std::vector<double>(frames), std::vector<double>(frames)};
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const float v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * (c ? 0.6f : 1.2f);
                stereo[2 * i + c] = v;
                in[c][i] = v;
            }
        }
        if (Fast)
            filter_math::runLadderSteady<Tap>(stereo.data(), frames, r);
        else
            filter_math::runLadder<Tap, Ramp>(stereo.data(), frames, r);
        cascade<Tap>(in[0], ch[0], tStart, kStart, Ramp ? dt : 0.0f, Ramp ? dk : 0.0f,
                     step % 2 ? dryStep : -dryStep, wetStep);
        cascade<Tap>(in[1], ch[1], tStart, kStart, Ramp ? dt : 0.0f, Ramp ? dk : 0.0f, wetStep,
                     step % 2 ? -wetStep : dryStep);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) worst = std::fmax(worst, std::fabs(stereo[2 * i + c] - in[c][i]));
        // The loop's state carries on from the cascade's, so that each step checks one step's error.
        r.y1 = StereoPair(static_cast<float>(ch[0].y[0]), static_cast<float>(ch[1].y[0]));
        r.y2 = StereoPair(static_cast<float>(ch[0].y[1]), static_cast<float>(ch[1].y[1]));
        r.y3 = StereoPair(static_cast<float>(ch[0].y[2]), static_cast<float>(ch[1].y[2]));
        r.y4 = StereoPair(static_cast<float>(ch[0].y[3]), static_cast<float>(ch[1].y[3]));
        r.sum = StereoPair(static_cast<float>(ch[0].sum), static_cast<float>(ch[1].sum));
    }
    EXPECT_LT(worst, 2e-5);
}

template <bool Fast> void compareAll() {
    // Tunes up to 0.78: the highest cutoff gives about 0.8.
    for (float k : {0.0f, 1.5f, 3.2f, 3.9f}) {
        for (float t : {0.002f, 0.05f, 0.4f, 0.78f}) {
            compare<4, false, Fast>(t, k, 0.0f, 0.0f);
            compare<3, false, Fast>(t, k, 0.0f, 0.0f);
            compare<2, false, Fast>(t, k, 0.0f, 0.0f);
            compare<1, false, Fast>(t, k, 0.0f, 0.0f);
        }
    }
    if (!Fast) {
        compare<4, true, Fast>(0.05f, 1.0f, 0.00001f, 0.0002f);
        compare<4, true, Fast>(0.6f, 3.8f, -0.00004f, -0.0001f);
        compare<1, true, Fast>(0.02f, 2.0f, 0.00002f, 0.0003f);
    }
}

TEST(LadderKernel, AgreesWithThePlainCascade) {
    compareAll<false>();
}

// The loop the slots run without a ramp (stages two to a vector where the target has SSE2).
TEST(LadderKernel, FastLoopAgreesWithThePlainCascade) {
    compareAll<true>();
}

} // namespace
