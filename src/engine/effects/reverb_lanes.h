// The reverb's sample loop with the eight lines in the lanes of a vector, written once over a lane type
// V and built by the SSE2 and the AVX2 source files (each includes this after choosing its instruction
// set). Everything here has internal linkage, so the two builds never share a function.
//
// Each frame gathers the eight line outputs into one value of eight lanes, mixes them with the
// Hadamard butterflies (lane k and lane k ^ h give a + b to the lower lane and a - b to the upper one,
// the portable loop's operations), runs the loop filters of all lines at once and writes the frame's
// row of the lines in one store. The input filters, the ring and the modulation oscillator stay
// scalar, in the portable loop's order; every lane sees the same float operations as its line in the
// portable loop, so both give the same bits.
//
// V provides T (eight float lanes) and:
//   set(x), loadu(p), storeu(p, a), add, sub, mul;
//   butterflies(a): the three butterfly stages;
//   readLines(lines, n, offsets, x5): lane k = lines[(n - offsets[k]) & mask][k], lane 5 = x5;
//   readRing(ring, P): lane k = ring[(P + tap k) & mask];
//   output(frame, L, R, dry, wet, lp): frame = {dry L + wet lp[4], dry R + wet lp[5]}.
//
// Not a standalone header: include it inside an anonymous namespace after the intrinsics headers.

template <class V> void reverbLanesLoop(Reverb& r, const ReverbRun& run, float* stereo, int frames) {
    using T = typename V::T;
    using reverb_layout::lineMask;
    using reverb_layout::ringMask;
    const uint32_t d2 = run.preDelaySlots;
    const float kPL = run.kPL, kPH = run.kPH;
    const T K = V::set(run.K), kL = V::set(run.kL), kH = V::set(run.kH);
    const int v = run.modShift;
    const uint32_t fracMask = run.fracMask;
    const float fracScale = run.fracScale;
    const float wet = run.wet, dry = run.dry;
    float* const ring = r.ring;
    float(*const lines)[Reverb::lineCount] = r.lines;
    const typename V::Offsets offsets = V::offsets(r.offsets);
    const uint32_t offset5 = static_cast<uint32_t>(r.offsets[5]);

    uint32_t P = r.ringPos;
    uint32_t n = r.counter;
    int32_t c = r.modC, s = r.modS;
    float plL = r.inLowPassL, plR = r.inLowPassR, phL = r.inHighPassL, phR = r.inHighPassR;
    T lp = V::loadu(r.loopLowPass), hp = V::loadu(r.loopHighPass);
    for (int i = 0; i < frames; ++i) {
        float* const frame = stereo + 2 * i;
        const float L = frame[0], R = frame[1];
        plL += (L - plL) * kPL;
        plR += (R - plR) * kPL;
        phL += (plL - phL) * kPH;
        phR += (plR - phR) * kPH;
        ring[(P + d2) & ringMask] = plL - phL;
        ring[(P + d2 + 1) & ringMask] = plR - phR;

        s -= c >> 22;
        c += s;
        const uint32_t q = (static_cast<uint32_t>(c >> v) + n - offset5) & lineMask;
        const float a = lines[q][5];
        const float b = lines[(q + 1) & lineMask][5];
        const float x5 = a + (b - a) * (static_cast<float>(static_cast<uint32_t>(c) & fracMask) * fracScale);

        const T x = V::butterflies(V::readLines(lines, n, offsets, x5));
        lp = V::add(lp, V::mul(V::sub(V::mul(K, x), lp), kL));
        hp = V::add(hp, V::mul(V::sub(lp, hp), kH));
        V::storeu(lines[n & lineMask], V::add(V::sub(lp, hp), V::readRing(ring, P)));
        V::output(frame, L, R, dry, wet, lp);
        ++n;
        P += 2;
    }
    r.inLowPassL = plL;
    r.inLowPassR = plR;
    r.inHighPassL = phL;
    r.inHighPassR = phR;
    V::storeu(r.loopLowPass, lp);
    V::storeu(r.loopHighPass, hp);
    r.ringPos = P & ringMask;
    r.counter = n;
    r.modC = c;
    r.modS = s;
}
