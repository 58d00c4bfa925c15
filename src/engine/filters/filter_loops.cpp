#include "engine/filters/filter_loops.h"

#include "os/simd.h"

namespace {

#if BRUME_FILTER_SSE2

// Two slots' left/right pairs in one register: lanes left 0, right 0, left 1, right 1.
struct TwoPairs {
    __m128 v;

    TwoPairs() : v(_mm_setzero_ps()) {}
    explicit TwoPairs(__m128 x) : v(x) {}
    explicit TwoPairs(float all) : v(_mm_set1_ps(all)) {}
    static TwoPairs loadLanes(const float* p) { return TwoPairs(_mm_load_ps(p)); }
    // All bits set in the lanes where p is not 0.
    static TwoPairs maskLanes(const float* p) {
        return TwoPairs(_mm_cmpneq_ps(_mm_load_ps(p), _mm_setzero_ps()));
    }
    void storeLanes(float* p) const { _mm_store_ps(p, v); }
    TwoPairs& operator+=(TwoPairs b) {
        v = _mm_add_ps(v, b.v);
        return *this;
    }
};

inline TwoPairs operator+(TwoPairs a, TwoPairs b) {
    return TwoPairs(_mm_add_ps(a.v, b.v));
}
inline TwoPairs operator-(TwoPairs a, TwoPairs b) {
    return TwoPairs(_mm_sub_ps(a.v, b.v));
}
inline TwoPairs operator*(TwoPairs a, TwoPairs b) {
    return TwoPairs(_mm_mul_ps(a.v, b.v));
}
inline TwoPairs abs(TwoPairs a) {
    return TwoPairs(_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))));
}
inline TwoPairs select(TwoPairs mask, TwoPairs a, TwoPairs b) {
    return TwoPairs(_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)));
}
// 0 where |a| is at most the flush limit (filter_math::flush), a elsewhere (NaN included).
inline TwoPairs flushed(TwoPairs a) {
    return TwoPairs(_mm_andnot_ps(_mm_cmple_ps(abs(a).v, _mm_set1_ps(filter_math::flushLimit)), a.v));
}
// Whether any lane is not 0 (NaN included).
inline bool anyNonZero(TwoPairs a) {
    return _mm_movemask_ps(_mm_cmpneq_ps(a.v, _mm_setzero_ps())) != 0;
}

// The frames of two slots. The pointers are copied, so that the loops keep them where a store of a frame
// (through a type that may alias any other) cannot change them.
struct TwoSlotFrames {
    float* x[2];
    explicit TwoSlotFrames(float* const* slots) : x{slots[0], slots[1]} {}
    TwoPairs load(int i) const {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x[0] + 2 * i));
        return TwoPairs(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(x[1] + 2 * i)));
    }
    void store(int i, TwoPairs f) const {
        _mm_storel_pi(reinterpret_cast<__m64*>(x[0] + 2 * i), f.v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(x[1] + 2 * i), f.v);
    }
};

template <int Tap> void ladderPairGroup(float* const* x, int frames, LadderGroupBlock& block) {
    filter_math::runLadderBlock<Tap, TwoPairs>(TwoSlotFrames{x}, frames, block);
}

#include "engine/filters/biquad_lanes.h"

void biquadPairGroup(float* const* x, int frames, BiquadGroupBlock& block) {
    runBiquadBlock<TwoPairs>(TwoSlotFrames{x}, frames, block);
}

const FilterLoopSet baseline = {
    {},
    {},
    nullptr,
    2,
    {&ladderPairGroup<1>, &ladderPairGroup<2>, &ladderPairGroup<3>, &ladderPairGroup<4>},
    2,
    &biquadPairGroup,
};

#else

const FilterLoopSet baseline{};

#endif

} // namespace

const FilterLoopSet& filterBaselineLoops() {
    return baseline;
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
