#include "engine/modulators/controller_source.h"

#include <cmath>

#include "core/numeric.h"

namespace {

constexpr float fullScale14 = 16384.0f;
constexpr float smoothing = 0.03f;

// The target as a 14-bit word (a negative or non-finite target counts as 0).
int word14(float target) {
    const int32_t w = saturateToInt(static_cast<double>(target) * fullScale14);
    return w < 0 ? 0 : w & 0x3FFF;
}

} // namespace

void ControllerSource::declareParameters(int, const char*, ParameterRegistry&) {}

void ControllerSource::setPitchBend(int lsb, int msb) {
    const int word = ((msb & 0x7F) << 7) | (lsb & 0x7F);
    target = static_cast<float>(word - 8192) / 8192.0f;
}

void ControllerSource::setMsb(int value) {
    const int w = word14(target);
    target = static_cast<float>((w & 0x7F) | ((value & 0x7F) << 7)) / fullScale14;
}

void ControllerSource::setLsb(int value) {
    const int w = word14(target);
    target = static_cast<float>((w & ~0x7F) | (value & 0x7F)) / fullScale14;
}

void ControllerSource::render(float* out, int frames) {
    const int count = frames > 0 ? (frames + 31) / 32 : 0;
    for (int i = 0; i < count; ++i) {
        current += (target - current) * smoothing;
        out[i] = current;
    }
    // A smoothed value that went tiny (denormal range) or non-finite restarts from 0.
    if (!std::isfinite(current) || std::fabs(current) <= 1e-15f) current = 0.0f;
}
