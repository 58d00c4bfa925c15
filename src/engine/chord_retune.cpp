/*
 * Tunes the notes of a chord toward just intonation, measured in octaves above its lowest note.
 * justIntervalTable builds the sorted table once. chordRetune moves each interval toward its
 * nearest entry by strength, then takes the average move back out.
 */
#include "engine/chord_retune.h"

#include <algorithm>
#include <cmath>

#include "core/maths.h"

namespace {

// Largest distance (in octaves, 40 cents) over which a pitch is drawn to a just interval.
constexpr double captureRange = 1.0 / 30.0;

} // namespace

JustIntervalTable buildJustIntervalTable() {
    static constexpr double ratios[9] = {1.0,       3.0 / 2.0, 4.0 / 3.0, 5.0 / 3.0, 5.0 / 4.0,
                                         6.0 / 5.0, 8.0 / 5.0, 9.0 / 5.0, 9.0 / 8.0};
    JustIntervalTable table{};
    int n = 0;
    // Seven multiples times nine ratios fill all 63 slots; for example k = 2 and r = 3/2 give
    // log2(3), about 1.585 octaves.
    for (int k = 1; k <= 7; ++k)
        for (double r : ratios) table[n++] = maths::log2(k * r);
    std::sort(table.begin(), table.end());
    return table;
}

const JustIntervalTable& justIntervalTable() {
    static const JustIntervalTable table = buildJustIntervalTable();
    return table;
}

void chordRetune(const JustIntervalTable& table, double* values, int count, double strength) {
    if (count < 1 || count > 24) return;
    double lowest = 1000000.0;
    for (int i = 0; i < count; ++i) lowest = std::min(lowest, values[i]);
    double shiftSum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double c = values[i] - lowest;
        const auto above = std::upper_bound(table.begin(), table.end(), c);
        double d = c;
        if (above != table.end()) {
            d = *above;
            double distance = d - c;
            if (above != table.begin()) {
                const double below = *(above - 1);
                // The lower entry wins only when strictly closer. The lowest note (c = 0) always
                // lands on entry 0, so only the others move before re-centring.
                if (!(distance <= c - below)) {
                    d = below;
                    distance = c - below;
                }
            }
            if (distance > captureRange) d = c;
        }
        const double moved = c + (d - c) * strength;
        shiftSum += moved - c;
        values[i] = moved;
    }
    const double meanShift = shiftSum / count;
    // Example: moves of 0 and 0.004 give a mean of 0.002, so both notes drop by 0.002.
    for (int i = 0; i < count; ++i) values[i] = values[i] - meanShift + lowest;
}
