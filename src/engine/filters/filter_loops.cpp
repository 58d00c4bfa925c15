#include "engine/filters/filter_loops.h"

#include "os/simd.h"

const FilterLoopSet& filterBaselineLoops() {
    static const FilterLoopSet set{};
    return set;
}

const FilterLoopSet& filterDefaultLoops() {
    static const FilterLoopSet* const set = [] {
        if (os::simdPath() == os::SimdPath::avx2) {
            if (const FilterLoopSet* wide = filterAvx2Loops()) return wide;
        }
        return &filterBaselineLoops();
    }();
    return *set;
}
