/*
 * Declares every synth parameter and the editor's panel layout in one pass over a
 * ParameterRegistry. Each declare call binds a control to a float in the engine or its patch, with
 * a curve, a centre and half range, an optional dirty flag and a name format. The nested Layout
 * scopes, spacers and elements place the controls. Pages switched by tab selectors hold one column
 * per tab, in the order of the options. The modulation matrix option lists are built here from the
 * source table and the destination loops, and module indices from 100 up mark the global LFOs and
 * sequencer in names and IDs.
 */
#include "engine/declarations.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/declaration_helpers.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/chorus.h"
#include "engine/effects/delay.h"
#include "engine/effects/distortion.h"
#include "engine/effects/equalizer.h"
#include "engine/effects/limiter.h"
#include "engine/effects/phaser.h"
#include "engine/effects/reverb.h"
#include "engine/filters/filter_slot.h"
#include "engine/modulators/controller_list.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/keyboard_glide.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/step_sequencer.h"
#include "engine/patch_values.h"
#include "engine/synth_engine.h"
#include "engine/voice/shaper.h"
#include "engine/voice/voice.h"
#include "oscillators/oscillator_shared.h"

#ifndef BRUME_BUILD_DATE
// The build may supply its own text; otherwise the compiler's __DATE__ string literal is used,
// which buildVersionText joins by literal concatenation.
#define BRUME_BUILD_DATE __DATE__
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
// Pointer width picks the word: a uintptr_t wider than 32 bits means a 64-bit build.
#define BRUME_PROCESSOR_WORD " x64"
#else
#define BRUME_PROCESSOR_WORD " x86"
#endif

namespace {

using decl::declare;
using decl::Dirty;
using decl::element;
using decl::formatText;
using decl::nameGroup;
using decl::spacer;

// A centre and half range that span the integers 0..count-1 on the stepped curve.
float indexSpan(int count) {
    // Example: indexSpan(9) gives 4, so centre 4 and half range 4 cover 0..8; indexSpan(1) gives
    // 0, a single value.
    return static_cast<float>(count - 1) * 0.5f;
}

// Options of the stage sends: no send, then send buffers A to H.
constexpr char kSendOptions[] = "->|A|B|C|D|E|F|G|H";
// Centre and half range of the stage sends, taken from the option text: nine options, 0..8.
constexpr float kSendSpan = (static_cast<float>(sizeof kSendOptions - 1) / 2.0f - 1.0f) / 2.0f;
// The text has 18 characters before its terminator, and each option takes two ("->", or a bar and
// a letter). So 18 / 2 = 9 options, minus 1 gives the top index 8, and half of that is 4. The
// assertion stops the build if an option of another length breaks this count.
static_assert(kSendSpan == 4.0f);

// The modulation sources: the stored name of each (its ID) and the name the panel shows.
struct MatrixName {
    const char* id;
    const char* display;
};

// Entry i becomes matrix option i + 1, since option 0 is the blank. Global modulators use indices
// 100 and up in their IDs (LFO100, SEQ100), the same indices passed to Lfo and StepSequencer in
// declareModulators.
constexpr MatrixName kSources[modSourceCount] = {
    {"EG0", "EG1"},      {"EG1", "EG2"},           {"EG2", "EG3"},      {"EG3", "EG4"},
    {"EG4", "EG5"},      {"EG5", "EG6"},           {"EG6", "EG7"},      {"EG7", "EG8"},
    {"LFO0", "LFO1"},    {"LFO1", "LFO2"},         {"LFO2", "LFO3"},    {"LFO3", "LFO4"},
    {"SEQ0", "SEQ1"},    {"KBD0", "KBD1"},         {"VEL", "VEL"},      {"O0CKT", "O1CKT"},
    {"O1CKT", "O2CKT"},  {"O2CKT", "O3CKT"},       {"O3CKT", "O4CKT"},  {"PITCHW", "PITCHW"},
    {"MODW", "MODW"},    {"PRESSURE", "PRESSURE"}, {"CC-A", "CC-A"},    {"CC-B", "CC-B"},
    {"CC-C", "CC-C"},    {"CC-D", "CC-D"},         {"LFO100", "LFOG1"}, {"LFO101", "LFOG2"},
    {"LFO102", "LFOG3"}, {"LFO103", "LFOG4"},      {"SEQ100", "SEQG1"},
};

// Option lists of the matrix: a blank option 0 (no source or destination, shown as "none"), then one
// option per entry, in index order.
struct MatrixOptionLists {
    std::string sourceIds = " ";
    std::string sourceDisplays = "none";
    std::string destinationIds = " ";
    std::string destinationDisplays = "none";
};

// Each option is preceded by a bar, so after the blank the lists read " |EG0|EG1..." and
// "none|EG1|EG2...". The ID and display lists stay aligned by index.
void appendOption(std::string& list, const std::string& option) {
    list += '|';
    list += option;
}

void appendDestination(MatrixOptionLists& lists, const std::string& id, const std::string& display) {
    appendOption(lists.destinationIds, id);
    appendOption(lists.destinationDisplays, display);
}

// Destinations in index order: the IDs count modules from 0, the display names from 1, shapers are shown
// as "SHP" and the global LFOs as "LFOG".
MatrixOptionLists buildMatrixOptionLists() {
    // After the kSources entries, 62 destinations are appended: 4 oscillators times 8 rows, 3
    // filters times 5, 3 shapers times 2, 4 local and 4 global LFO speeds, and the phaser speed.
    MatrixOptionLists lists;
    for (const MatrixName& source : kSources) {
        appendOption(lists.sourceIds, source.id);
        appendOption(lists.sourceDisplays, source.display);
    }
    static const char* const oscillatorRows[] = {"AMP",   "PAN",    "HARM", "MORPH",
                                                 "PITCH", "SPREAD", "WIDE", "UNSTABLE"};
    for (int k = 0; k < 4; ++k)
        for (const char* row : oscillatorRows)
            appendDestination(lists, formatText("O%d-%s", k, row), formatText("O%d-%s", k + 1, row));
    static const char* const filterRows[] = {"FREQ", "RES", "MIX", "GAIN", "PAN"};
    for (int f = 0; f < 3; ++f)
        for (const char* row : filterRows)
            appendDestination(lists, formatText("F%d-%s", f, row), formatText("F%d-%s", f + 1, row));
    static const char* const shaperRows[] = {"DRV", "GAIN"};
    for (int s = 0; s < 3; ++s)
        for (const char* row : shaperRows)
            appendDestination(lists, formatText("S%d-%s", s, row), formatText("SHP%d-%s", s + 1, row));
    for (int k = 0; k < 4; ++k)
        appendDestination(lists, formatText("LFO%d-SPD", k), formatText("LFO%d-SPD", k + 1));
    for (int k = 0; k < 4; ++k)
        appendDestination(lists, formatText("LFO%d-SPD", 100 + k), formatText("LFOG%d-SPD", k + 1));
    appendDestination(lists, "PHS-SPD", "PHS-SPD");
    return lists;
}

// One matrix column parameter that chooses a source or a destination from a list.
void declareMatrixChoice(ParameterRegistry& registry, float* value, int optionCount, const std::string& ids,
                         const std::string& displays, Dirty* dirty, const char* format, int slot) {
    // The stepped range spans 0..optionCount-1, one step per option including the blank. The ids
    // become the stored option names and the displays the shown texts, which must stay in the same
    // order. The format and slot build the name, for example MM3SRC for slot 3.
    Parameter* p = declare(registry, 55, 7, "", value, CurveStepped, indexSpan(optionCount),
                           indexSpan(optionCount), dirty, format, slot);
    p->setOptions(ids.c_str());
    p->setOptionTexts(displays.c_str());
    p->stepArrows = 0;
}

void declareMatrixAmount(ParameterRegistry& registry, float* value, Dirty* dirty, const char* format,
                         int slot) {
    // Centre 0 and half range 127 give a linear amount from -127 to 127.
    declare(registry, 55, 7, "", value, CurveLinear, 0.0f, 127.0f, dirty, format, slot);
}

// The header: version label, master section, voice and level displays, preset browser controls.
void declareHeader(SynthEngine& engine, ParameterRegistry& registry) {
    LayoutColumnScope header(registry);
    spacer(registry, 2, 2);
    {
        LayoutRowScope row(registry);
        spacer(registry, 2, 2);
        {
            LayoutColumnScope version(registry);
            // The label's text is the build date and processor word from buildVersionText.
            registry.addLayoutNode(LayoutLabel, "VERSION", 120, 8, nullptr, buildVersionText());
            spacer(registry, 2, 2);
        }
        spacer(registry, 6, 2);
        // Centre 0.5 and half range 0.5 make a two-state switch, 0 or 1; the volume below runs
        // linearly from 0 to 2.
        declare(registry, 16, 16, "gain", &engine.masterHighPassClipOn, CurveStepped, 0.5f, 0.5f, nullptr,
                "MHpClp|Master High Pass Clip");
        declare(registry, 16, 16, "gain", &engine.masterVolume, CurveLinear, 1.0f, 1.0f, nullptr,
                "MasterV|Master Volume")
            ->isGlobal = 1;
        spacer(registry, 6, 2);
        {
            LayoutColumnScope displays(registry);
            element(registry, "VOICE_DISP", 48, 8);
            spacer(registry, 2, 2);
            element(registry, "VU_DISP", 48, 8);
        }
        element(registry, "BIGSLIDER_DESC", 260, 16);
        element(registry, "BANK_LOAD", 150, 16);
        element(registry, "CAT_LOAD", 150, 16);
        element(registry, "PROGRAM_LOAD", 150, 16);
        element(registry, "PROGRAM_PREV", 150, 16);
        element(registry, "PROGRAM_NEXT", 150, 16);
        element(registry, "PROGRAM_NAME", 150, 16);
        element(registry, "PROGRAM_SAVE", 16, 16);
        element(registry, "BIGSLIDER_VALUE", 150, 16);
    }
    spacer(registry, 2, 2);
}

// A tab bar parameter: a global stepped selector whose writes tell the editor to re-lay the panel.
Parameter* declareTabs(SynthEngine& engine, ParameterRegistry& registry, int width, float* value,
                       float centre, const char* options, const char* descriptor) {
    // The centre serves as both centre and half range, so the selector runs 0..2*centre: 0.5 gives
    // two tabs, 1.0 three, 1.5 four. The options text must list that many tabs.
    Parameter* p = declare(registry, width, 14, "", value, CurveStepped, centre, centre,
                           &engine.tabsChangedFlag, "%s", descriptor);
    p->setOptions(options);
    p->isTabs = 1;
    p->isGlobal = 1;
    return p;
}

// Left page: the oscillators or the modulation matrix.
void declareOscillatorsOrMatrix(SynthEngine& engine, ParameterRegistry& registry) {
    PatchValues& patch = engine.patch;
    LayoutColumnScope column(registry);
    declareTabs(engine, registry, 350, &engine.matTab, 1.0f, "OSC1+2|OSC3+4|MATRIX", "MATTAB|MATRIX TAB");
    // Zeroing starts the panel on the first tab. The page scope gets this value's address, and its
    // child columns osc12, osc34 and matrix follow the three options in order.
    engine.matTab = 0.0f;
    LayoutPageScope page(registry, "oscOrMat", &engine.matTab);
    {
        LayoutColumnScope osc12(registry);
        nameGroup(registry, "osc12");
        OscillatorShared::declareParameters(patch.oscillators[0], 0, "1", registry);
        OscillatorShared::declareParameters(patch.oscillators[1], 1, "2", registry);
    }
    {
        LayoutColumnScope osc34(registry);
        nameGroup(registry, "osc34");
        OscillatorShared::declareParameters(patch.oscillators[2], 2, "3", registry);
        OscillatorShared::declareParameters(patch.oscillators[3], 3, "4", registry);
    }
    {
        LayoutColumnScope matrix(registry);
        nameGroup(registry, "matrix");
        // declareModMatrixParameters takes its registry from engine.registry, the same one
        // declareAllParameters passes down, so the matrix rows land in this column.
        declareModMatrixParameters(engine);
    }
}

// Right page: envelopes, LFOs, sequencers or the learnable controllers.
void declareModulators(SynthEngine& engine, ParameterRegistry& registry) {
    PatchValues& patch = engine.patch;
    // Four tabs (0..3), matching the EG, LFO, SEQ and CC columns below in that order.
    declareTabs(engine, registry, 256, &engine.egTab, 1.5f, "EG|LFO|SEQ|CC", "EGTAB|EG TAB");
    engine.egTab = 0.0f;
    LayoutPageScope page(registry, "lfoOrEnv", &engine.egTab);
    {
        LayoutColumnScope egTab(registry);
        nameGroup(registry, "egtab");
        engine.egNum = 0.0f;
        declareTabs(engine, registry, 256, &engine.egNum, 0.5f, "EG14|EG58", "EGNUM|EG NUM");
        LayoutPageScope whatEg(registry, "whatEg", &engine.egNum);
        // Half 0 holds envelopes 1-4 (indices 0..3) and half 1 holds envelopes 5-8, matching the
        // EG14 and EG58 options.
        for (int half = 0; half < 2; ++half) {
            LayoutColumnScope envelopes(registry);
            nameGroup(registry, half == 0 ? "eg14tab" : "eg58tab");
            for (int j = 4 * half; j < 4 * half + 4; ++j) {
                spacer(registry, 1, 1);
                LayoutRowScope row(registry);
                const std::string label = std::to_string(j + 1);
                Envelope::declareParameters(patch.envelopes[j], j, label.c_str(), registry);
            }
        }
    }
    {
        LayoutColumnScope lfos(registry);
        nameGroup(registry, "lfo");
        for (int k = 0; k < 4; ++k) {
            spacer(registry, 1, 1);
            LayoutRowScope row(registry);
            const std::string label = std::to_string(k + 1);
            Lfo::declareParameters(patch.lfos[k], k, label.c_str(), registry, engine);
        }
        for (int k = 0; k < 4; ++k) {
            spacer(registry, 1, 1);
            LayoutRowScope row(registry);
            const std::string label = formatText("G%d", k + 1);
            // Global LFOs use module indices 100..103 and labels G1..G4, matching the LFO100 to
            // LFO103 IDs of the matrix.
            Lfo::declareParameters(engine.globalLfoParams[k], 100 + k, label.c_str(), registry, engine);
        }
    }
    {
        LayoutColumnScope sequencers(registry);
        nameGroup(registry, "seq");
        spacer(registry, 1, 1);
        {
            LayoutRowScope row(registry);
            StepSequencer::declareParameters(patch.sequencer, 0, "1", registry, engine);
        }
        spacer(registry, 1, 1);
        {
            LayoutRowScope row(registry);
            // The global sequencer is module 100, the SEQ100 source of the matrix.
            StepSequencer::declareParameters(engine.globalSeqParams, 100, "G1", registry, engine);
        }
    }
    {
        LayoutColumnScope controllers(registry);
        nameGroup(registry, "cc");
        // This is recorded before any learn control is declared, so it is the registry size at
        // which the four learn rows begin.
        engine.firstLearnParameter = registry.size();
        std::string controllerList;
        // The returned entry count sets the span, so each selector covers indices 0..entries-1 of
        // controllerList.
        const int entries = buildMidiControllerList(controllerList);
        for (int slot = 0; slot < 4; ++slot) {
            const char letter = static_cast<char>('A' + slot);
            spacer(registry, 1, 1);
            LayoutRowScope row(registry);
            element(registry, formatText("CC Learn %c", letter), 8, 8);
            spacer(registry, 1, 1);
            // Slot letters A-D give the names CC-A to CC-D, the same names as the CC sources in
            // kSources.
            declare(registry, 128, 8, "", &engine.learned[slot], CurveStepped, indexSpan(entries),
                    indexSpan(entries), nullptr, "CC-%c|CC Learned-%c", letter, letter)
                ->setOptions(controllerList.c_str());
        }
    }
}

// Play mode, polyphony, routing and the arpeggiator.
void declarePlayControls(SynthEngine& engine, ParameterRegistry& registry) {
    PatchValues& patch = engine.patch;
    {
        LayoutRowScope outer(registry);
        LayoutRowScope row(registry);
        {
            LayoutColumnScope column(registry);
            Parameter* p = declare(registry, 72, 8, "Poly Mode", &patch.playMode, CurveStepped, 1.5f, 1.5f,
                                   &engine.killRequest, "PC|Polyphony Mode Configuration");
            p->setOptions("POLY|LEGATO|MONO|ARP");
            p->darkText = 1;
        }
        spacer(registry, 3, 3);
        {
            LayoutColumnScope column(registry);
            // Centre 6 and half range 5 give a release count from 1 to 11; the voice configuration
            // below runs 0..2 for its three options.
            declare(registry, 8, 8, "count", &patch.releaseCount, CurveStepped, 6.0f, 5.0f, nullptr,
                    "PRC|Polyphony Release Count")
                ->darkText = 1;
        }
        spacer(registry, 3, 3);
        {
            LayoutColumnScope column(registry);
            Parameter* p = declare(registry, 32, 8, "config", &patch.voiceConfig, CurveStepped, 1.0f, 1.0f,
                                   nullptr, "VC|Voice Configuration");
            p->setOptions("SER|PAR|PAR2");
            p->darkText = 1;
        }
    }
    spacer(registry, 3, 3);
    {
        LayoutColumnScope column(registry);
        std::string scripts;
        // Names are joined with bars and no leading bar, so option 0 is the first script. The span
        // comes from scriptCount, which must equal the number of names for the options to line up.
        for (const std::string& name : engine.arp.scriptNames()) {
            if (!scripts.empty()) scripts += '|';
            scripts += name;
        }
        const float span = indexSpan(static_cast<int>(engine.arp.scriptCount()));
        Parameter* p = declare(registry, 72, 8, "", &engine.arpIndex, CurveStepped, span, span, nullptr,
                               "ARMIND|Arpeggiator Index");
        p->setOptions(scripts.c_str());
        p->darkText = 1;
    }
    // This 0/1 switch also selects the page below, so its writes set tabsChangedFlag like the tab
    // bars. Value 0 shows the period page and 1 the tempo rate page.
    declare(registry, 12, 12, "", &engine.arpTimeOrTempo, CurveStepped, 0.5f, 0.5f, &engine.tabsChangedFlag,
            "ARPTT|Arpeggiator Time or Tempo")
        ->darkText = 1;
    engine.arpTimeOrTempo = 0.0f;
    {
        LayoutPageScope page(registry, "rythmOrTime", &engine.arpTimeOrTempo);
        {
            LayoutColumnScope period(registry);
            nameGroup(registry, "arpPeriodTab");
            declare(registry, 17, 17, "", &engine.arpPeriod, CurveExponential, 0.5f, 6.0f, nullptr,
                    "ARPPRD|Arpeggiator Period");
        }
        {
            LayoutColumnScope rate(registry);
            nameGroup(registry, "arpTempoTab");
            // Centre 9.5 gives 0..19, matching the 20 rate options: seven note values each with a
            // dotted form, then 1/1 to 32.
            Parameter* p = declare(registry, 48, 8, "", &engine.arpRate, CurveStepped, 9.5f, 9.5f, nullptr,
                                   "ARPRAT|Arpeggiator Rate");
            p->setOptions("1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|1/2 ."
                          "|1/1|2|4|8|16|32");
            p->darkText = 1;
        }
    }
    {
        LayoutColumnScope column(registry);
        // Centre 3 and half range 2 give 1 to 5 octaves.
        declare(registry, 16, 8, "", &engine.arpOctaves, CurveStepped, 3.0f, 2.0f, nullptr,
                "ARPOCT|Arpeggiator Octaves")
            ->darkText = 1;
    }
}

// The voice stages with their sends, and the effects with their order.
void declareStagesAndEffects(SynthEngine& engine, ParameterRegistry& registry) {
    PatchValues& patch = engine.patch;
    LayoutColumnScope column(registry);
    engine.stagesTab = 0.0f;
    declareTabs(engine, registry, 256, &engine.stagesTab, 0.5f, "STAGES|FX", "STAGES|FX");
    spacer(registry, 1, 1);
    LayoutPageScope page(registry, "stagesOrFx", &engine.stagesTab);
    {
        LayoutRowScope stages(registry);
        nameGroup(registry, "stages");
        // Stage A is filter 1, B shaper 1, C filter 2, D shaper 2, E filter 3, F shaper 3; G has no module.
        for (int l = 0; l < 7; ++l) {
            { LayoutColumnScope empty(registry); }
            // Stage G (l = 6) gets only its empty column, with no module, send or clear.
            if (l >= 6) continue;
            // Even l gives filter n and odd l gives shaper n; for example, l = 3 gives shaper 2 (n
            // = 1, label "2").
            const int n = l / 2;
            const std::string label = std::to_string(n + 1);
            if (l % 2 == 0)
                FilterSlot::declareParameters(patch.filters[n], n, label.c_str(), registry);
            else
                Shaper::declareParameters(patch.shapers[n], n, label.c_str(), registry);
            const char letter = static_cast<char>('A' + l);
            // Sends span 0..8 through kSendSpan: 0 is no send and 1..8 are buffers A to H. The
            // letter in the name is the stage's, for example fxSendC for filter 2.
            Parameter* send = declare(registry, 12, 12, "", &patch.sendTargets[l], CurveStepped, kSendSpan,
                                      kSendSpan, nullptr, "fxSend%c|Stage%c Send", letter, letter);
            send->setOptions(kSendOptions);
            send->darkText = 1;
            declare(registry, 12, 12, "", &patch.sendClears[l], CurveStepped, 0.5f, 0.5f, nullptr,
                    "fxSend%cC|Stage%c Send Clr", letter, letter);
        }
        spacer(registry, 1, 1);
        VoiceAmp::declareParameters(patch.voiceAmplitude, registry);
    }
    {
        LayoutRowScope fx(registry);
        nameGroup(registry, "fx");
        {
            LayoutColumnScope left(registry);
            {
                LayoutRowScope row(registry);
                LayoutColumnScope inner(registry);
                spacer(registry, 3, 3);
                // Centre and half range 2519.5 give 0..5039, the 5040 = 7! orderings of the seven
                // listed effects.
                Parameter* p = declare(registry, 255, 16, "", &engine.fxOrder, CurveStepped, 2519.5f, 2519.5f,
                                       nullptr, "FxOrder|Global Fx Order");
                p->setOptions("ChF|Phs|Dst|Del|Rev|Lim|Eq");
                p->isPermutation = 1;
            }
            spacer(registry, 3, 3);
            {
                LayoutRowScope row(registry);
                Distortion::declareParameters(engine.distortionParams, registry);
            }
            {
                LayoutRowScope row(registry);
                Phaser::declareParameters(engine.phaserParams, registry);
            }
            {
                LayoutRowScope row(registry);
                Chorus::declareParameters(engine.chorusParams, registry);
            }
            spacer(registry, 3, 3);
            {
                LayoutRowScope row(registry);
                Delay::declareParameters(engine.delayParams, registry, engine);
            }
            spacer(registry, 3, 3);
        }
        spacer(registry, 3, 3);
        {
            LayoutColumnScope right(registry);
            {
                LayoutRowScope row(registry);
                Reverb::declareParameters(engine.reverbParams, registry);
            }
            spacer(registry, 3, 3);
            {
                LayoutRowScope row(registry);
                Limiter::declareParameters(engine.limiterParams, registry);
            }
            spacer(registry, 3, 3);
            {
                LayoutRowScope row(registry);
                Equalizer::declareParameters(engine.equalizerParams, registry);
            }
        }
    }
}

} // namespace

const char* buildVersionText() {
    // Adjacent string literals join at compile time, so the returned pointer is to static text
    // that needs no freeing.
    return BRUME_BUILD_DATE BRUME_PROCESSOR_WORD;
}

void declareModMatrixParameters(SynthEngine& engine) {
    ParameterRegistry& registry = *engine.registry;
    PatchValues& patch = engine.patch;
    Dirty* dirty = &patch.matrixDirty;
    // The option lists are rebuilt on each call. The option counts add one for the blank option 0
    // that each list begins with.
    const MatrixOptionLists lists = buildMatrixOptionLists();
    const int sourceOptions = modSourceCount + 1;
    const int destinationOptions = modDestinationCount + 1;

    LayoutRowScope row(registry);
    spacer(registry, 24, 24);
    LayoutColumnScope column(registry);
    spacer(registry, 16, 16);
    for (int i = 0; i < matrixSlots; ++i) {
        // The taller gap splits the matrix into two halves of 18 slots.
        spacer(registry, 4, i == matrixSlots / 2 ? 11 : 4);
        // Each slot row holds seven controls: source, amount 1, destination 1, amount 2,
        // destination 2, scale depth and scale source. Every one marks matrixDirty and takes its
        // name from the slot index, from MM0SRC to MM0SCAL for slot 0.
        LayoutRowScope slot(registry);
        declareMatrixChoice(registry, &patch.matrixSource[i], sourceOptions, lists.sourceIds,
                            lists.sourceDisplays, dirty, "MM%dSRC", i);
        spacer(registry, 4, 4);
        declareMatrixAmount(registry, &patch.matrixAmount1[i], dirty, "MM%dAMT1", i);
        spacer(registry, 4, 4);
        declareMatrixChoice(registry, &patch.matrixDestination1[i], destinationOptions, lists.destinationIds,
                            lists.destinationDisplays, dirty, "MM%dDST1", i);
        spacer(registry, 4, 4);
        declareMatrixAmount(registry, &patch.matrixAmount2[i], dirty, "MM%dAMT2", i);
        spacer(registry, 4, 4);
        declareMatrixChoice(registry, &patch.matrixDestination2[i], destinationOptions, lists.destinationIds,
                            lists.destinationDisplays, dirty, "MM%dDST2", i);
        spacer(registry, 4, 4);
        declareMatrixAmount(registry, &patch.matrixScaleDepth[i], dirty, "MM%dAMTS", i);
        spacer(registry, 4, 4);
        declareMatrixChoice(registry, &patch.matrixScaleSource[i], sourceOptions, lists.sourceIds,
                            lists.sourceDisplays, dirty, "MM%dSCAL", i);
    }
}

// The call order sets both the order in which parameters enter the registry and the panel layout.
// The header comes first, then a row with the oscillator or matrix page, the big slider, and a
// column of modulators, keyboard glide and play controls, then the stages and effects.
void declareAllParameters(SynthEngine& engine) {
    ParameterRegistry& registry = *engine.registry;
    LayoutColumnScope panel(registry);
    declareHeader(engine, registry);
    spacer(registry, 6, 6);
    {
        LayoutRowScope main(registry);
        declareOscillatorsOrMatrix(engine, registry);
        spacer(registry, 3, 3);
        element(registry, "BIG SLIDER", 24, 3);
        spacer(registry, 3, 3);
        {
            LayoutColumnScope column(registry);
            declareModulators(engine, registry);
            spacer(registry, 3, 3);
            spacer(registry, 1, 1);
            {
                LayoutRowScope row(registry);
                KeyboardGlide::declareParameters(engine.patch.keyboard, 0, "1", registry);
            }
            spacer(registry, 3, 3);
            spacer(registry, 3, 3);
            declarePlayControls(engine, registry);
        }
    }
    spacer(registry, 3, 3);
    declareStagesAndEffects(engine, registry);
}
