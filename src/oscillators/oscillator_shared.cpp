/*
 * Declares the parameters of one oscillator block into a registry and keeps the block's wave-cycle
 * reference and sample map alive for the block's lifetime. declareParameters lays out the On
 * switch first, then two pages that take their selection from block.on. The second page holds an
 * inner page selected by block.type, with one row per kind in the order WaveShaper, Noise, Analog,
 * String, followed by the sample map. Each parameter gets an ID, a long name and a short name,
 * formatted from the oscillator number n and the label s. Some declare steps first write default
 * values into fields they then register.
 */
#include "oscillators/oscillator_shared.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "oscillators/wave_cycles.h"

namespace {

using decl::declare;
using decl::Dirty;
using decl::element;
using decl::formatText;
using decl::nameGroup;

// One WaveShaper shape parameter: its field pair and the two descriptors' variable parts. The ID and
// the name of set 1 insert "1" and "1 " as the twin's marks.
struct ShapeRow {
    // Pointer to a two-element float array member; declareShapeSet indexes it with the set, so
    // each shape parameter is a pair of values, element 0 for set 0 and element 1 for set 1.
    float (OscillatorShared::*field)[2];
    const char* id;   // ID after "O%d"; set 1 appends "1"
    const char* name; // long name after "Shape "; set 1 reads "Shape 1 ..."
    const char* unit;
    float centre;
    float halfRange;
};

// The row order here is the order in which each set declares its parameters, and so the order of
// the controls in each set's column.
constexpr ShapeRow kShapeRows[OscillatorShared::shapeParameterCount] = {
    {&OscillatorShared::timeBend, "ShpTb", "Time Bend", "sp time shape", 0.5f, 0.5f},
    {&OscillatorShared::timeMirror, "ShpTm", "Time Mirror", "sp time mirror", 6.5f, 5.5f},
    {&OscillatorShared::timeWrap, "ShpTw", "Time Wrap", "sp time wrap", 6.5f, 5.5f},
    {&OscillatorShared::ampMirror, "ShpAm", "Amp Mirror", "sp amp mirror", 1.5f, 0.5f},
    {&OscillatorShared::ampWrap, "ShpAw", "Amp Wrap", "sp amp wrap", 1.5f, 0.5f},
    {&OscillatorShared::ampBitReduce, "ShpAb", "Amp Bitreduce", "sp amp bitreduce", 0.5f, 0.5f},
    {&OscillatorShared::ampOctave, "ShpAo", "Amp Octave", "sp amp octave", 0.0f, 2.0f},
    {&OscillatorShared::ampOctavePhase, "ShAop", "Amp Octave Phase", "sp amp octave", 0.5f, 0.5f},
    {&OscillatorShared::ampHighPass, "ShpAh", "Amp High Pass", "sp amp hp", 0.5f, 0.5f},
    {&OscillatorShared::ampLowPass, "ShpAl", "Amp Low Pass", "sp amp lp", 0.5f, 0.5f},
    {&OscillatorShared::ampClip, "ShpAc", "Amp Clip", "sp amp clip", 0.5f, 0.5f},
    {&OscillatorShared::fundamentalBoost, "ShFfb", "Freq Fundamental Boost", "sp freq fundamental boost",
     0.5f, 0.5f},
};

// The twelve shape parameters of one set, in table order, each in a 32 x 10 control.
void declareShapeSet(OscillatorShared& block, int set, int n, const char* s, ParameterRegistry& registry) {
    // With n 1, set 0 gives ID "O1ShpTb" and long name "Oscillator 1 Shape Time Bend"; set 1 gives
    // "O1ShpTb1" and "Oscillator 1 Shape 1 Time Bend". The short name takes s in place of n.
    const char* idMark = set == 0 ? "" : "1";
    const char* nameMark = set == 0 ? "" : "1 ";
    for (const ShapeRow& row : kShapeRows) {
        // (block.*row.field)[set] picks one element of the row's pair. Every shape parameter of
        // both sets shares shapeChanged as its change flag.
        declare(registry, 32, 10, row.unit, &(block.*row.field)[set], CurveLinear, row.centre, row.halfRange,
                &block.shapeChanged, "O%d%s%s|Oscillator %d Shape %s%s|Oscillator %s Shape %s%s", n, row.id,
                idMark, n, nameMark, row.name, s, nameMark, row.name);
    }
}

} // namespace

// Takes a reference on the shared wave cycles; the destructor gives it back, so each block holds
// exactly one reference while it exists.
OscillatorShared::OscillatorShared() {
    acquireWaveCycles();
}

// Releases the wave-cycle reference taken by the constructor, then the sample map.
OscillatorShared::~OscillatorShared() {
    releaseWaveCycles();
    sampleMap.release();
}

// The layout scopes are nested blocks, so each row, column or page closes when its block ends. The
// declaration order fixes the page entries: in each on/off page the off row comes before the on
// row.
void OscillatorShared::declareParameters(OscillatorShared& block, int n, const char* s,
                                         ParameterRegistry& registry) {
    {
        LayoutRowScope row(registry);
        // The On switch sits in its own row, ahead of and outside the two pages keyed on block.on.
        // It marks tabChanged.
        declare(registry, 12, 12, "on", &block.on, CurveStepped, 0.5f, 0.5f, &block.tabChanged,
                "O%dOn|Oscillator %d On|Oscillator %s On", n, n, s);
    }
    {
        LayoutPageScope page(registry, "GOnOff", &block.on);
        {
            LayoutRowScope off(registry);
            nameGroup(registry, formatText("O%dGOff", n));
            element(registry, "GOff", 1, 2);
        }
        {
            LayoutRowScope onRow(registry);
            nameGroup(registry, formatText("O%dGOn", n));
            declareCommonParameters(block, n, s, registry);
        }
    }
    {
        LayoutPageScope page(registry, "SubOnOff", &block.on);
        {
            LayoutRowScope off(registry);
            nameGroup(registry, formatText("O%dSubOff", n));
            element(registry, "SubOff", 1, 2);
        }
        {
            // The inner page is keyed on block.type. Its rows follow the type options
            // Wave|Noise|Analog|String|Rompler, with the sample map's row last. Reordering these
            // blocks would pair a type value with another kind's row.
            LayoutPageScope kinds(registry, formatText("O%dSubOn", n).c_str(), &block.type);
            {
                LayoutRowScope wave(registry);
                nameGroup(registry, formatText("O%dwave", n));
                declareWaveShaperParameters(block, n, s, registry);
            }
            {
                LayoutRowScope noise(registry);
                nameGroup(registry, formatText("O%dnoise", n));
                declareNoiseParameters(block, n, s, registry);
            }
            {
                LayoutRowScope analog(registry);
                nameGroup(registry, formatText("O%danalog", n));
                declareAnalogParameters(block, n, s, registry);
            }
            {
                LayoutRowScope string(registry);
                nameGroup(registry, formatText("O%dstring", n));
                declareStringParameters(block, n, s, registry);
            }
            // The sample player's map parameter "O%dR-S" comes last, with its own named row.
            block.sampleMap.declareParameters(n, s, registry);
        }
    }
}

void OscillatorShared::declareCommonParameters(OscillatorShared& block, int n, const char* s,
                                               ParameterRegistry& registry) {
    // These defaults are written before the fields are registered: keys 0..127 span every MIDI
    // note, and the amplitude key-track ramp runs from 32 to 88 with amount 0, which leaves
    // keyGain at 1.
    block.loKey = 0.0f;
    block.hiKey = 127.0f;
    block.ampKeyTrackLo = 32.0f;
    block.ampKeyTrackHi = 88.0f;
    block.ampKeyTrack = 0.0f;

    // This column stays open until the function returns, so the three rows below stack inside it.
    LayoutColumnScope column(registry);
    {
        LayoutRowScope row(registry);
        LayoutColumnScope stack(registry);
        // Stepped with centre 3 and half-range 3, one step for each of the seven options A to G.
        // It has no change flag.
        declare(registry, 56, 7, "target", &block.stage, CurveStepped, 3.0f, 3.0f, nullptr,
                "O%dSTG|Oscillator %d Stage|Oscillator %s Stage", n, n, s)
            ->setOptions("A|B|C|D|E|F|G");
        // A change of type marks tabChanged, the same flag the On switch uses.
        Parameter* type =
            declare(registry, 56, 7, "type", &block.type, CurveStepped, 2.0f, 2.0f, &block.tabChanged,
                    "O%dType|Oscillator %d Type|Oscillator %s Type", n, n, s);
        // Older programs store the kinds' long names; the short-name hashes let them select their kind.
        type->setOptions("Wave|Noise|Analog|String|Rompler");
        // The short names are the kinds' long names in the same order as the options, so an old
        // program's "StringModel" selects the same entry as "String".
        type->setOptionShortNames("WaveShaper|Noise|Analog|StringModel|Rompler");
    }
    {
        LayoutRowScope row(registry);
        declare(registry, 28, 8, "lo", &block.loKey, CurveStepped, 63.5f, 63.5f, nullptr,
                "O%dLo|Oscillator %d Lo Key|Oscillator %s Lo Key", n, n, s);
        declare(registry, 27, 8, "hi", &block.hiKey, CurveStepped, 63.5f, 63.5f, nullptr,
                "O%dHi|Oscillator %d Hi Key|Oscillator %s Hi Key", n, n, s);
    }
    {
        LayoutRowScope row(registry);
        {
            LayoutColumnScope pitch(registry);
            declare(registry, 29, 10, "oct", &block.octaves, CurveStepped, 0.0f, 11.0f, nullptr,
                    "O%dOcs|Oscillator %d Transpose Octaves|Oscillator %s Transpose Octaves", n, n, s)
                ->stepArrows = 0;
            declare(registry, 29, 10, "semi", &block.semitones, CurveStepped, 0.0f, 11.0f, nullptr,
                    "O%dSemi|Oscillator %d Transpose Semi|Oscillator %s Transpose Semi", n, n, s)
                ->stepArrows = 0;
            // Detune in cents: controlPitch adds detune * 0.01 semitones, so 127 adds 1.27
            // semitones.
            declare(registry, 29, 8, "cent", &block.detune, CurveLinear, 0.0f, 127.0f, nullptr,
                    "O%dDet|Oscillator %d Detune|Oscillator %s Detune", n, n, s);
            declare(registry, 29, 8, "on", &block.keyTrack, CurveLinear, 63.5f, 63.5f, nullptr,
                    "O%dKt|Oscillator %d Kt|Oscillator %s Key Track", n, n, s);
        }
        {
            LayoutColumnScope level(registry);
            // In controlAmplitude this value is added to the AMP row scaled by 0.01, and the sum
            // is multiplied by the note's keyGain.
            declare(registry, 25, 25, "amp", &block.amplitude, CurveLinear, 0.0f, 2.0f, nullptr,
                    "O%dAmp|Oscillator %d Amplitude|Oscillator %s Amplitude", n, n, s);
            declare(registry, 25, 25, "", &block.ampKeyTrackLo, CurveStepped, 63.5f, 63.5f, nullptr,
                    "O%dAmpKTL|Oscillator %d Amp KeyTrack Lo|Oscillator %s Amp KeyTrack Lo", n, n, s);
            declare(registry, 25, 25, "", &block.ampKeyTrackHi, CurveStepped, 63.5f, 63.5f, nullptr,
                    "O%dAmpKTH|Oscillator %d Amp KeyTrack Hi|Oscillator %s Amp KeyTrack Hi", n, n, s);
            declare(registry, 25, 25, "", &block.ampKeyTrack, CurveLinear, 0.0f, 1.0f, nullptr,
                    "O%dAmpKT|Oscillator %d Amp KeyTrack|Oscillator %s Amp KeyTrack", n, n, s);
            // The phase parameters (Phase, Free) mark displayChanged rather than leaving the flag
            // null.
            declare(registry, 25, 25, "frac", &block.startPhase, CurveLinear, 0.5f, 0.5f,
                    &block.displayChanged, "O%dPhase|Oscillator %d Phase|Oscillator %s Phase", n, n, s);
            declare(registry, 25, 25, "unstable", &block.unstable, CurveLinear, 6.0f, 6.0f, nullptr,
                    "O%dUS|Oscillator %d Unstable|Oscillator %s Unstable", n, n, s);
        }
        {
            LayoutColumnScope place(registry);
            declare(registry, 25, 25, "pan", &block.pan, CurveLinear, 0.5f, 0.5f, nullptr,
                    "O%dPan|Oscillator %d Panorama|Oscillator %s Panorama", n, n, s);
            declare(registry, 25, 25, "free", &block.freePhase, CurveLinear, 0.25f, 0.25f,
                    &block.displayChanged, "O%dFree|Oscillator %d Free|Oscillator %s Free", n, n, s);
            // The only parameter in this group on the exponential curve.
            declare(registry, 25, 25, "unstable speed", &block.unstableSpeed, CurveExponential, 0.0075f, 7.0f,
                    nullptr, "O%dUSS|Oscillator %d Unstable Speed|Oscillator %s Unstable Speed", n, n, s);
        }
    }
}

void OscillatorShared::declareWaveShaperParameters(OscillatorShared& block, int n, const char* s,
                                                   ParameterRegistry& registry) {
    {
        LayoutColumnScope unison(registry);
        // Stepped, centre 8.5 and half-range 7.5, giving 1..16 copies, the same count as
        // oscMaxCopies.
        declare(registry, 24, 10, "s-count", &block.superCount, CurveStepped, 8.5f, 7.5f,
                &block.displayChanged, "O%dS-C|Oscillator %d Super Count|Oscillator %s Super Count", n, n, s);
        declare(registry, 25, 25, "cent", &block.superSpread, CurveLinear, 63.5f, 63.5f, nullptr,
                "O%dS-S|Oscillator %d Super Spread|Oscillator %s Super Spread", n, n, s);
        declare(registry, 25, 25, "s-phase", &block.superPhase, CurveLinear, 0.5f, 0.5f,
                &block.displayChanged, "O%dS-P|Oscillator %d Super Phase|Oscillator %s Super Phase", n, n, s);
        declare(registry, 25, 25, "s-wide", &block.superWide, CurveLinear, 0.5f, 0.5f, nullptr,
                "O%dS-W|Oscillator %d Super Wide|Oscillator %s Super Wide", n, n, s);
        declare(registry, 25, 25, "s-free", &block.superFree, CurveLinear, 0.25f, 0.25f,
                &block.displayChanged, "O%dS-F|Oscillator %d Super Free|Oscillator %s Super Free", n, n, s);
    }
    // This column and row, and the wave column further down, stay open until the function returns.
    // Every block after them therefore nests inside all three, and they close in reverse order.
    LayoutColumnScope column(registry);
    LayoutRowScope row(registry);
    {
        LayoutRowScope sets(registry);
        {
            LayoutColumnScope set0(registry);
            declareShapeSet(block, 0, n, s, registry);
        }
        {
            LayoutColumnScope set1(registry);
            declareShapeSet(block, 1, n, s, registry);
        }
    }
    LayoutColumnScope wave(registry);
    {
        LayoutRowScope copyPhases(registry);
        // Three options on a stepped 0..2 range, from centre 1 and half-range 1. The ID carries
        // the set-1 mark "1" even though only one such parameter exists.
        declare(registry, 64, 10, "sp freq copy phases", &block.phaseMode, CurveStepped, 1.0f, 1.0f,
                &block.shapeChanged,
                "O%dShFcp1|Oscillator %d Shape 1 Freq Copy Phases|Oscillator %s Shape 1 Freq Copy Phases", n,
                n, s)
            ->setOptions("Keep|Copy|Reset");
    }
    {
        LayoutRowScope formRow(registry);
        // The options are the wave-cycle set's names, as the set stands at declaration time.
        const std::string options = waveCycleOptionText();
        // Centre and half-range are both (count - 1) / 2, so the stepped range runs 0..count-1,
        // one step per name. For example, 8 names give 3.5 and 3.5, a range of 0..7.
        const float span = static_cast<float>(waveCycleOptionCount() - 1) * 0.5f;
        declare(registry, 64, 10, "form", &block.form, CurveStepped, span, span, &block.shapeChanged,
                "O%dForm|Oscillator %d Form|Oscillator %s Form", n, n, s)
            ->setOptions(options.c_str());
    }
    {
        LayoutRowScope morph(registry);
        declare(registry, 64, 10, "", &block.shapeMorph, CurveLinear, 0.5f, 0.5f, &block.displayChanged,
                "O%dShpMrp|Oscillator %d Shape Morph|Oscillator %s Shape Morph", n, n, s);
    }
    {
        LayoutRowScope harmonics(registry);
        declare(registry, 64, 10, "", &block.harmonics, CurveLinear, 0.0f, 182.0f, nullptr,
                "O%dHMCS|Oscillator %d Harmonics|Oscillator %s Harmonics", n, n, s);
    }
    {
        LayoutColumnScope displays(registry);
        {
            LayoutRowScope pair(registry);
            // Display areas with no parameter bound: two 46 x 23 displays side by side above one
            // 96 x 64 display.
            element(registry, formatText("O%dWaveDisplay0", n), 46, 23);
            element(registry, formatText("O%dWaveDisplay1", n), 46, 23);
        }
        element(registry, formatText("O%dWaveDisplay2", n), 96, 64);
    }
}

void OscillatorShared::declareNoiseParameters(OscillatorShared& block, int n, const char* s,
                                              ParameterRegistry& registry) {
    LayoutRowScope row(registry);
    LayoutColumnScope column(registry);
    // A stepped 0..1 switch; renderNoise treats any value above 0.5 as stereo noise.
    declare(registry, 12, 12, "", &block.noiseStereo, CurveStepped, 0.5f, 0.5f, nullptr,
            "O%dN-S|Oscillator %d Noise Stereo|Oscillator %s Noise Stereo", n, n, s);
}

void OscillatorShared::declareAnalogParameters(OscillatorShared& block, int n, const char* s,
                                               ParameterRegistry& registry) {
    LayoutRowScope row(registry);
    LayoutColumnScope column(registry);
    // Stepped 0..1, one value per option PWM and DBLSAW.
    declare(registry, 48, 11, "", &block.analogType, CurveStepped, 0.5f, 0.5f, nullptr,
            "O%dA-T|Oscillator %d Analog Type|Oscillator %s Analog Type", n, n, s)
        ->setOptions("PWM|DBLSAW");
    declare(registry, 24, 24, "mrph", &block.analogMorph, CurveLinear, 0.5f, 0.5f, nullptr,
            "O%dA-M|Oscillator %d Analog Morph|Oscillator %s Analog Morph", n, n, s);
}

void OscillatorShared::declareStringParameters(OscillatorShared& block, int n, const char* s,
                                               ParameterRegistry& registry) {
    // Defaults written before registration: cross talk 0.01 and pick-up 0.3. The other string
    // fields keep whatever value they already had.
    block.stringCrossTalk = 0.01f;
    block.stringPickUp = 0.3f;

    LayoutColumnScope column(registry);
    {
        LayoutRowScope tone(registry);
        {
            LayoutColumnScope knob(registry);
            declare(registry, 24, 24, "", &block.stringSpread, CurveLinear, 63.5f, 63.5f, nullptr,
                    "O%dS-Fs|Oscillator %d String Frequency Spread|Oscillator %s String Frequency Spread", n,
                    n, s);
        }
        {
            LayoutColumnScope knob(registry);
            declare(registry, 24, 24, "", &block.stringLowPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "O%dS-Lp|Oscillator %d String Low Pass|Oscillator %s String Low Pass", n, n, s);
        }
        {
            LayoutColumnScope knob(registry);
            declare(registry, 24, 24, "", &block.stringDamp, CurveLinear, 0.5f, 0.5f, nullptr,
                    "O%dS-Dmp|Oscillator %d String Damp|Oscillator %s String Damp", n, n, s);
        }
    }
    // The coupling row and the last knob column stay open to the end of the function, so the
    // cross-talk knob is laid out in that row next to the pick-up knob.
    LayoutRowScope coupling(registry);
    {
        LayoutColumnScope knob(registry);
        declare(registry, 24, 24, "", &block.stringPickUp, CurveLinear, 0.5f, 0.5f, nullptr,
                "O%dS-Pu|Oscillator %d String Pick Up|Oscillator %s String Pick Up", n, n, s);
    }
    LayoutColumnScope knob(registry);
    declare(registry, 24, 24, "", &block.stringCrossTalk, CurveLinear, 0.5f, 0.5f, nullptr,
            "O%dS-Ct|Oscillator %d String Cross Talk|Oscillator %s String Cross Talk", n, n, s);
}

// Acts only when the rounded type selects the Rompler kind (for example, a type of 3.5 rounds up
// to 4). mayWait chooses request; otherwise tryRequest is called.
void OscillatorShared::reloadSampleMap(bool mayWait) {
    if (roundHalfUp(type) != kindRompler) return;
    if (mayWait)
        sampleMap.request();
    else
        sampleMap.tryRequest();
}

// Resets only the morph table; all other block state is left as it is.
void OscillatorShared::reset() {
    morphTable.reset();
}
