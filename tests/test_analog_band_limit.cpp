#include <gtest/gtest.h>

#include <kiss_fftr.h>

#include <cmath>
#include <vector>

#include "test_analog_note.h"

namespace {

constexpr int fftSize = 65536;
constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;

// Magnitude spectrum of the signal under a 4-term Blackman-Harris window (side lobes near -92 dB, main
// lobe 4 bins either side).
std::vector<double> spectrum(const std::vector<float>& signal) {
    std::vector<float> windowed(fftSize);
    for (int i = 0; i < fftSize; ++i) {
        const double t = 2.0 * pi * i / fftSize;
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        windowed[i] = static_cast<float>(signal[i] * w);
    }
    kiss_fftr_cfg cfg = kiss_fftr_alloc(fftSize, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> bins(fftSize / 2 + 1);
    kiss_fftr(cfg, windowed.data(), bins.data());
    kiss_fftr_free(cfg);
    std::vector<double> magnitude(bins.size());
    for (size_t i = 0; i < bins.size(); ++i) magnitude[i] = std::hypot(bins[i].r, bins[i].i);
    return magnitude;
}

constexpr double binHz = sampleRate / fftSize;

// Largest magnitude within 8 bins of hz.
double peakNear(const std::vector<double>& magnitude, double hz) {
    const int centre = static_cast<int>(std::lround(hz / binHz));
    double peak = 0.0;
    for (int i = std::max(1, centre - 8); i <= std::min<int>(magnitude.size() - 1, centre + 8); ++i) {
        peak = std::max(peak, magnitude[i]);
    }
    return peak;
}

// The strongest component that is not a harmonic of f0 (more than 8 bins from every multiple), in dB
// relative to the strongest harmonic; below 20 Hz is left out (the leak's slow settling).
double worstNonHarmonicDb(const std::vector<double>& magnitude, double f0) {
    double harmonic = 0.0, other = 0.0;
    for (size_t i = 1; i < magnitude.size(); ++i) {
        const double hz = i * binHz;
        if (hz < 20.0) continue;
        const double n = std::round(hz / f0);
        const bool nearHarmonic = n >= 1.0 && std::fabs(hz - n * f0) <= 8.0 * binHz;
        (nearHarmonic ? harmonic : other) = std::max(nearHarmonic ? harmonic : other, magnitude[i]);
    }
    return 20.0 * std::log10(other / harmonic);
}

double keyHz(float key) {
    return 8.175799 * std::pow(2.0, key / 12.0);
}

// A long steady note, past its first blocks so the leak has settled.
std::vector<float> steadyNote(bool saw, float key, float morph) {
    AnalogNote note(saw, key, morph, static_cast<float>(sampleRate));
    std::vector<float> left = note.renderLeft(8192 + fftSize);
    left.erase(left.begin(), left.begin() + 8192);
    return left;
}

// The same waveform without band-limiting: a pulse high for the fraction morph of each period, or a
// falling saw reset at the start of the period and again at morph.
std::vector<float> naiveNote(bool saw, float key, float morph) {
    std::vector<float> out(fftSize);
    const double step = keyHz(key) / sampleRate;
    double phase = 0.3;
    for (float& v : out) {
        if (!saw)
            v = phase < morph ? 1.0f - morph : -morph;
        else
            v = static_cast<float>(phase < morph ? 1.0 - phase / morph
                                                 : 1.0 - (phase - morph) / (1.0 - morph));
        phase += step;
        phase -= std::floor(phase);
    }
    return out;
}

} // namespace

TEST(AnalogBandLimit, AliasesStayFarBelowTheHarmonicsWhereANaiveWaveFails) {
    // Above about 1 kHz a naive wave folds its upper harmonics back at -13 to -28 dB; the band-limited
    // steps keep every component that is not a harmonic below -50 dB at these pitches.
    const double thresholdDb = -40.0;
    for (bool saw : {false, true}) {
        for (float key : {84.0f, 96.0f}) {
            for (float morph : {0.1f, 0.3f, 0.5f}) {
                SCOPED_TRACE(testing::Message()
                             << (saw ? "DBLSAW" : "PWM") << ", key " << key << ", morph " << morph);
                const double f0 = keyHz(key);
                EXPECT_LT(worstNonHarmonicDb(spectrum(steadyNote(saw, key, morph)), f0), thresholdDb);
                EXPECT_GT(worstNonHarmonicDb(spectrum(naiveNote(saw, key, morph)), f0), thresholdDb);
            }
        }
    }
}

TEST(AnalogWaveform, HalfMorphGivesASquareAndAnOctaveUpSaw) {
    const float key = 69.0f;
    const double f0 = keyHz(key);
    // The square has no even harmonics.
    const std::vector<double> square = spectrum(steadyNote(false, key, 0.5f));
    EXPECT_LT(20.0 * std::log10(peakNear(square, 2 * f0) / peakNear(square, f0)), -40.0);
    // Two equal teeth per period: the fundamental vanishes and the octave carries the tone.
    const std::vector<double> saw = spectrum(steadyNote(true, key, 0.5f));
    EXPECT_LT(20.0 * std::log10(peakNear(saw, f0) / peakNear(saw, 2 * f0)), -40.0);
    // Away from 0.5 the saw's teeth differ and the fundamental returns.
    const std::vector<double> uneven = spectrum(steadyNote(true, key, 0.2f));
    EXPECT_GT(20.0 * std::log10(peakNear(uneven, f0) / peakNear(uneven, 2 * f0)), -10.0);
}
