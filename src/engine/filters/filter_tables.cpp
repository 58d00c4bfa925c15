#include "engine/filters/filter_tables.h"

#include <cmath>

#include "core/maths.h"

namespace filter_tables {

namespace {

struct SineTables {
    float am[sineSize];
    float sine[sineSize];
    SineTables() {
        for (int i = 0; i < sineSize; ++i) {
            const float s = maths::sin(6.2831855f * static_cast<float>(i) / static_cast<float>(sineSize));
            sine[i] = s;
            am[i] = (s + 1.0f) / 2.0f;
        }
    }
};

// Built on first use; the slots' constructors make that use, outside the audio thread.
const SineTables& sineTables() {
    static const SineTables tables;
    return tables;
}

float hann[hannSize];

void fillHann() {
    constexpr double twoPi = 6.283185307179586;
    for (int i = 0; i < hannSize; ++i)
        hann[i] = static_cast<float>(0.5 - 0.5 * maths::cos(twoPi * i / static_cast<double>(hannSize)));
}

} // namespace

const float* amSine() {
    return sineTables().am;
}

const float* sine() {
    return sineTables().sine;
}

const float* hannTable() {
    return hann;
}

// The flag is a function-local static: once built, the test is a plain load, and two threads that
// meet here first cannot both write the table.
void buildHannTable() {
    static const bool built = (fillHann(), true);
    (void)built;
}

} // namespace filter_tables
