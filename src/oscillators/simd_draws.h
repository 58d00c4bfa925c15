// Pieces the oscillators' vector loops share, written over a vector type V (or for SSE2 alone) and
// built into each instruction set's source file. Everything here has internal linkage.
//
// Not a standalone header: include it inside an anonymous namespace after the intrinsics headers and
// os/random.h (the vector loop headers include it where they need it).

// Values at + 1 .. at + W of the random run from start (value j of the run is os::randJumpValue(start,
// j)), computed in the lanes: no value passes through memory on its way. V provides iloadu, iset,
// iadd, imul, iand and shiftRight.
template <class V> inline typename V::I simdDraws(uint32_t start, int at) {
    using I = typename V::I;
    const I state = V::iadd(V::imul(V::iloadu(os::randJumps.multiplier + at + 1), V::iset(start)),
                            V::iloadu(os::randJumps.increment + at + 1));
    return V::iand(V::template shiftRight<16>(state), V::iset(0x7FFFu));
}

// The low 32 bits of each lane's product (SSE2 has only the 32 x 32 -> 64-bit multiply).
inline __m128i sse2MultiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
