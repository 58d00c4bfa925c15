/*
 * Declares each filter slot's parameters into the registry, with layout scopes and aliases that
 * map older programs' names and mode values, and runs the slot on a block. render rounds the kind
 * and sub-type, turns them into a kernel through kernelFor, and calls it. Before each call,
 * prepare restarts the slot when a carried value is not finite and resets it when the kind
 * changes; both set firstBlock, so the kernel's next step starts at its targets. Kinds that need
 * the delay-line buffer get it from FilterSlotBuffer, which allocates on demand and publishes with
 * an atomic exchange; until the buffer exists, render leaves the block dry and asks the engine for
 * storage. Kernels share smoothFrequency and the gain helpers, which turn the mix, gain and pan
 * knobs plus the modulation rows into per-frame ramps over a 32-frame step.
 */
#include "engine/filters/filter_slot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_math.h"
#include "engine/filters/filter_tables.h"
#include "engine/synth_engine.h"

namespace {

using decl::declare;
using decl::element;
using decl::formatText;
using decl::nameGroup;
using namespace filter_math;

// One knob of a kind: the ID after "F%d", the long name after "Filter %d ", its curve and control size.
struct Knob {
    // The ID and long name are spliced into declareKnob's format, e.g. n 1 with SF gives F1SF and
    // Filter 1 Standard Frequency.
    const char* id;
    const char* name;
    // centre and halfRange go to declare after CurveLinear; size serves as the control's width and
    // height alike.
    float centre;
    float halfRange;
    int size;
};

// Format arguments: n and the ID, n and the name, then s and the name again for the third name
// form.
Parameter* declareKnob(ParameterRegistry& registry, float* field, const Knob& k, int n, const char* s,
                       const char* unit = "") {
    return declare(registry, k.size, k.size, unit, field, CurveLinear, k.centre, k.halfRange, nullptr,
                   "F%d%s|Filter %d %s|Filter %s %s", n, k.id, n, k.name, s, k.name);
}

// A stepped selector of fixed size 64 × 8 with span as both centre and half range. In every kind
// here, span is (options − 1) / 2: 1 for three options, 0.5 for two, 2.5 for six. Short names are
// set only when given; Osc, Delay and Dynamics pass none.
Parameter* declareType(ParameterRegistry& registry, float* field, const char* id, const char* name,
                       float span, const char* options, const char* shortNames, int n, const char* s) {
    Parameter* p = declare(registry, 64, 8, "", field, CurveStepped, span, span, nullptr,
                           "F%d%s|Filter %d %s|Filter %s %s", n, id, n, name, s, name);
    p->setOptions(options);
    if (shortNames) p->setOptionShortNames(shortNames);
    p->darkText = 1;
    return p;
}

// Registers the name Filter n what with a converter applied to the stored 32-bit value.
void alias(ParameterRegistry& registry, const char* what, int n, uint32_t (*convert)(uint32_t)) {
    registry.addAlias(formatText("Filter %d %s", n, what), convert);
}

// The shape shared by Std, EQ, Ladder, Delay and Dynamics: a type row, then a row of two columns
// (frequency and mix) and (resonance, gain and pan), with the generic aliases of older programs.
struct FiveKnobKind {
    const char* tab;
    const char* typeId;
    const char* typeName;
    float typeSpan;
    const char* options;
    const char* shortNames;
    // Kinds relabel these five knobs: EQ puts boost in mix, Delay puts feedback in resonance, and
    // Dynamics puts speed and threshold in frequency and resonance.
    Knob frequency, mix, resonance, gain, pan;
};

// Where each knob writes, in the order of FiveKnobKind's knobs, after the type field.
struct FiveKnobFields {
    float *type, *frequency, *mix, *resonance, *gain, *pan;
};

// Each alias is added just before the parameter it names; Q and Res both precede resonance, Q
// through aliasInvert, so an old Q value v becomes 1 − v.
void declareFiveKnobKind(ParameterRegistry& registry, const FiveKnobKind& k, const FiveKnobFields& f, int n,
                         const char* s) {
    // The scopes nest the layout and close in reverse order when the function returns: the lower
    // row before the outer column.
    LayoutColumnScope column(registry);
    nameGroup(registry, formatText(k.tab, n));
    {
        LayoutRowScope row(registry);
        alias(registry, "Mode", n, aliasSame);
        declareType(registry, f.type, k.typeId, k.typeName, k.typeSpan, k.options, k.shortNames, n, s);
    }
    LayoutRowScope row(registry);
    {
        LayoutColumnScope left(registry);
        alias(registry, "Frequency", n, aliasSame);
        declareKnob(registry, f.frequency, k.frequency, n, s, "octaves");
        alias(registry, "Mix", n, aliasSame);
        declareKnob(registry, f.mix, k.mix, n, s);
    }
    {
        LayoutColumnScope right(registry);
        alias(registry, "Q", n, aliasInvert);
        alias(registry, "Res", n, aliasSame);
        declareKnob(registry, f.resonance, k.resonance, n, s);
        alias(registry, "Gain", n, aliasSame);
        declareKnob(registry, f.gain, k.gain, n, s);
        declareKnob(registry, f.pan, k.pan, n, s);
    }
}

// Gain knobs are centred at 0 with half range 8, pan knobs at 0.5 with half range 0.5, both at
// size 17.
constexpr Knob gainKnob(const char* id, const char* name) {
    return {id, name, 0.0f, 8.0f, 17};
}
constexpr Knob panKnob(const char* id, const char* name) {
    return {id, name, 0.5f, 0.5f, 17};
}

} // namespace

uint32_t aliasSame(uint32_t stored) {
    return stored;
}

// The stored bits are read as a float and 1 − value is returned as bits, e.g. 0.25 comes back as
// the bits of 0.75.
uint32_t aliasInvert(uint32_t stored) {
    return floatToBits(1.0f - bitsToFloat(stored));
}

// stored is crc32NoCase of an old mode's short name, and the result is crc32NoCase of the kind
// that now holds it, so LP, BP and HP all give Std's value and the sub-type is not carried. An
// unmatched value gives 0.
uint32_t mapOldFilterMode(uint32_t stored) {
    struct OldMode {
        const char* shortName;
        const char* kind;
    };
    static const OldMode modes[] = {
        {"LP", "Std"},          {"BP", "Std"},          {"HP", "Std"},       {"LS", "EQ"},
        {"PEQ", "EQ"},          {"HS", "EQ"},           {"LP-4P", "Ladder"}, {"LP-3P", "Ladder"},
        {"LP-2P", "Ladder"},    {"LP-1P", "Ladder"},    {"LP6", "Ladder"},   {"AM", "Osc"},
        {"RM", "Osc"},          {"PM", "Osc"},          {"DLY", "Delay"},    {"DLYFB", "Delay"},
        {"PK_LIM", "Dynamics"}, {"PKLIMS", "Dynamics"},
    };
    for (const OldMode& m : modes)
        if (crc32NoCase(m.shortName) == stored) return crc32NoCase(m.kind);
    return 0;
}

// Pan is clamped to 0..1 and weights the sides by (2 − |1 − pan|)(1 − pan) and (2 − pan) pan: pan
// 0 gives 1 and 0, pan 0.5 gives 0.75 each, pan 1 gives 0 and 1. Mix is not clamped: dry is 1 −
// |mix| and wet is mix, e.g. mix 0.25 gives 0.75 and 0.25, and a negative mix makes wet negative.
void panMixGains(float gain, float mix, float pan, float& dryLeft, float& dryRight, float& wetLeft,
                 float& wetRight) {
    pan = clampBranchFree(pan, 0.0f, 1.0f);
    const float left = (2.0f - std::fabs(1.0f - pan)) * (1.0f - pan) * gain;
    const float right = (2.0f - std::fabs(pan)) * pan * gain;
    const float dry = 1.0f - std::fabs(mix);
    dryLeft = dry * left;
    wetLeft = mix * left;
    dryRight = dry * right;
    wetRight = mix * right;
}

// ---- Declarations --------------------------------------------------------------------------------

void FilterSlot::declareParameters(FilterParams& p, int n, const char* s, ParameterRegistry& registry) {
    // The On switch sits above a page keyed to p.on: an off tab with a single element, and an on
    // tab holding Type, Key Track and the kinds' pages.
    LayoutColumnScope column(registry);
    {
        LayoutRowScope row(registry);
        declare(registry, 12, 12, "on", &p.on, CurveStepped, 0.5f, 0.5f, &p.tabChanged,
                "F%dO|Filter %d On|Filter %s On", n, n, s);
    }
    LayoutPageScope page(registry, "onOff", &p.on);
    {
        LayoutRowScope off(registry);
        nameGroup(registry, formatText("F%dOffTab", n));
        element(registry, "off", 1, 1);
    }
    LayoutColumnScope on(registry);
    nameGroup(registry, formatText("F%dOnTab", n));
    {
        LayoutRowScope row(registry);
        // Only this top-level Mode alias turns old mode CRCs into kinds; each kind's own Mode
        // alias passes the value through unchanged.
        alias(registry, "Mode", n, mapOldFilterMode);
        // Eight options, centred at 3.5 with half range 3.5; render rounds p.kind half up to get
        // the kind index.
        Parameter* kind = declare(registry, 64, 8, "", &p.kind, CurveStepped, 3.5f, 3.5f, &p.tabChanged,
                                  "F%dT|Filter %d Type|Filter %s Type", n, n, s);
        kind->setOptions("Std|EQ|Ladder|Osc|Delay|PMDelay|String|Dynamics");
        kind->darkText = 1;
    }
    {
        LayoutRowScope row(registry);
        declare(registry, 64, 8, "on", &p.keyTrack, CurveLinear, 63.5f, 63.5f, nullptr,
                "F%dKt|Filter %d Kt|Filter %s Key Track", n, n, s);
    }
    // One page per kind, keyed to p.kind; these calls, the options list above and kernelFor's rows
    // all follow the same order, Std through Dynamics.
    LayoutPageScope kinds(registry, "", &p.kind);
    declareStd(p.standard, n, s, registry);
    declareEq(p.eq, n, s, registry);
    declareLadder(p.ladder, n, s, registry);
    declareOsc(p.osc, n, s, registry);
    declareDelay(p.delay, n, s, registry);
    declarePmDelay(p.pmDelay, n, s, registry);
    declareString(p.string, n, s, registry);
    declareDynamics(p.dynamics, n, s, registry);
}

void FilterSlot::declareStd(FilterStdParams& p, int n, const char* s, ParameterRegistry& registry) {
    // Std and EQ set their field defaults before declaring; the other kinds set none here.
    p.frequency = 0.0f;
    p.resonance = 0.0f;
    p.mix = 1.0f;
    p.gain = 1.0f;
    p.pan = 0.5f;
    // Static, so it is built on the first call and shared by every slot number.
    static const FiveKnobKind kind = {
        "F%dCbTab",
        "ST",
        "Standard Type",
        1.0f,
        "Low Pass|Band Pass|High Pass",
        "LP|BP|HP",
        {"SF", "Standard Frequency", 0.0f, 182.0f, 22},
        {"SMx", "Standard Mix", 0.0f, 1.0f, 17},
        {"SR", "Standard Res", 0.5f, 0.5f, 22},
        gainKnob("SG", "Standard Gain"),
        panKnob("SP", "Standard Pan"),
    };
    declareFiveKnobKind(registry, kind, {&p.type, &p.frequency, &p.mix, &p.resonance, &p.gain, &p.pan}, n, s);
}

void FilterSlot::declareEq(FilterEqParams& p, int n, const char* s, ParameterRegistry& registry) {
    p.frequency = 0.0f;
    p.resonance = 0.0f;
    // The mix column holds boost here, and resonance's curve is centred at 2.2 with half range 2.
    p.boost = 0.5f;
    p.gain = 1.0f;
    p.pan = 0.5f;
    static const FiveKnobKind kind = {
        "F%dEqTab",
        "ET",
        "Eq Type",
        1.0f,
        "Low Shelf|Peak|High Shelf",
        "LS|PEQ|HS",
        {"EF", "Eq Frequency", 0.0f, 182.0f, 22},
        {"EB", "Eq Boost", 0.0f, 1.0f, 17},
        {"ER", "Eq Res", 2.2f, 2.0f, 22},
        gainKnob("EG", "EQ Gain"),
        panKnob("EP", "EQ Pan"),
    };
    declareFiveKnobKind(registry, kind, {&p.type, &p.frequency, &p.boost, &p.resonance, &p.gain, &p.pan}, n,
                        s);
}

void FilterSlot::declareLadder(FilterLadderParams& p, int n, const char* s, ParameterRegistry& registry) {
    // The options follow ladderKernels' order (4, 3, 2 and 1 poles, then the one- and two-pole
    // forms without resonance), so the rounded poles value indexes that table directly.
    static const FiveKnobKind kind = {
        "F%dLadderTab",
        "LT",
        "Poles",
        2.5f,
        "4|3|2|1|1-NoRes|2-NoRes",
        "LP-4P|LP-3P|LP-2P|LP-1P|LP6|LP12",
        {"LF", "Ladder Frequency", 0.0f, 182.0f, 22},
        {"LMx", "Ladder Mix", 0.0f, 1.0f, 17},
        {"LR", "Ladder Res", 0.5f, 0.5f, 22},
        gainKnob("LG", "Ladder Gain"),
        panKnob("LP", "Ladder Pan"),
    };
    declareFiveKnobKind(registry, kind, {&p.poles, &p.frequency, &p.mix, &p.resonance, &p.gain, &p.pan}, n,
                        s);
}

void FilterSlot::declareOsc(FilterOscParams& p, int n, const char* s, ParameterRegistry& registry) {
    LayoutColumnScope column(registry);
    nameGroup(registry, formatText("F%dOscTab", n));
    {
        LayoutRowScope row(registry);
        alias(registry, "Mode", n, aliasSame);
        // AM, RM and PM, in oscKernels' order.
        declareType(registry, &p.type, "OT", "Osc Mode", 1.0f, "AM|RM|PM", nullptr, n, s);
    }
    LayoutRowScope row(registry);
    {
        LayoutColumnScope left(registry);
        alias(registry, "Frequency", n, aliasSame);
        declareKnob(registry, &p.frequency, {"OF", "Osc Frequency", 0.0f, 182.0f, 22}, n, s, "octaves");
        alias(registry, "Mix", n, aliasSame);
        declareKnob(registry, &p.mix, {"OMx", "Osc Mix", 0.0f, 1.0f, 17}, n, s);
    }
    {
        LayoutColumnScope right(registry);
        alias(registry, "Gain", n, aliasSame);
        declareKnob(registry, &p.gain, gainKnob("OG", "Osc Gain"), n, s);
        declareKnob(registry, &p.pan, panKnob("OP", "Osc Pan"), n, s);
    }
}

void FilterSlot::declareDelay(FilterDelayParams& p, int n, const char* s, ParameterRegistry& registry) {
    // The resonance knob is the feedback that renderDelayLine reads, with the RES row added to it.
    static const FiveKnobKind kind = {
        "F%dDelayTab",
        "DT",
        "Delay Mode",
        0.5f,
        "DLY|DLYFB",
        nullptr,
        {"DF", "Delay Frequency", 0.0f, 182.0f, 22},
        {"DMx", "Delay Mix", 0.0f, 1.0f, 17},
        {"DR", "Delay Feedback", 0.5f, 0.5f, 22},
        gainKnob("DG", "Delay Gain"),
        panKnob("DP", "Delay Pan"),
    };
    declareFiveKnobKind(registry, kind, {&p.type, &p.frequency, &p.mix, &p.feedback, &p.gain, &p.pan}, n, s);
}

void FilterSlot::declarePmDelay(FilterPmDelayParams& p, int n, const char* s, ParameterRegistry& registry) {
    LayoutColumnScope tab(registry);
    nameGroup(registry, formatText("F%dPMDelayTab", n));
    LayoutColumnScope column(registry);
    {
        LayoutRowScope row(registry);
        {
            LayoutColumnScope c(registry);
            declareKnob(registry, &p.frequency, {"PDF", "Phase Mod Delay Frequency", 0.0f, 182.0f, 22}, n, s);
        }
        {
            LayoutColumnScope c(registry);
            // renderPmDelay reads magnitude as a count of 1/32 periods, so 32 gives one period of
            // sweep depth.
            declareKnob(registry, &p.magnitude, {"PDM", "Phase Mod Delay Mod Magnitude", 63.5f, 63.5f, 22}, n,
                        s);
        }
    }
    LayoutRowScope row(registry);
    {
        LayoutColumnScope c(registry);
        declareKnob(registry, &p.mix, {"PDMx", "Phase Mod Delay Mix", 0.0f, 1.0f, 17}, n, s);
    }
    {
        LayoutColumnScope c(registry);
        declareKnob(registry, &p.gain, gainKnob("PDG", "Phase Mod Delay Gain"), n, s);
        declareKnob(registry, &p.pan, panKnob("PDP", "Phase Mod Delay Pan"), n, s);
    }
}

void FilterSlot::declareString(FilterStringParams& p, int n, const char* s, ParameterRegistry& registry) {
    LayoutColumnScope tab(registry);
    nameGroup(registry, formatText("F%dStringTab", n));
    LayoutColumnScope column(registry);
    // Declares one row, with each knob in a column of its own.
    auto knobRow = [&](std::initializer_list<std::pair<float*, Knob>> knobs) {
        LayoutRowScope row(registry);
        for (const auto& [field, knob] : knobs) {
            LayoutColumnScope c(registry);
            declareKnob(registry, field, knob, n, s);
        }
    };
    knobRow({{&p.frequency, {"S-F", "String Frequency", 0.0f, 182.0f, 15}},
             {&p.lowPass, {"S-Lp", "String Low Pass", 0.5f, 0.5f, 15}},
             {&p.damp, {"S-Dmp", "String Damp", 0.5f, 0.5f, 15}}});
    knobRow({{&p.spread, {"S-Fs", "String Frequency Spread", 63.5f, 63.5f, 15}},
             {&p.crossTalk, {"S-Ct", "String Cross Talk", 0.5f, 0.5f, 15}},
             {&p.pickUp, {"S-Pu", "String Pick Up", 0.5f, 0.5f, 15}}});
    LayoutRowScope row(registry);
    {
        LayoutColumnScope c(registry);
        declareKnob(registry, &p.mix, {"S-Mx", "String Mix", 0.0f, 1.0f, 15}, n, s);
    }
    {
        LayoutColumnScope c(registry);
        declareKnob(registry, &p.gain, {"S-G", "String Gain", 0.0f, 8.0f, 15}, n, s);
        declareKnob(registry, &p.pan, {"S-P", "String Pan", 0.5f, 0.5f, 15}, n, s);
    }
}

void FilterSlot::declareDynamics(FilterDynamicsParams& p, int n, const char* s, ParameterRegistry& registry) {
    static const FiveKnobKind kind = {
        "F%dDynTab",
        "DnT",
        "Dynamics Mode",
        0.5f,
        "PK_LIM|PKLIMS",
        nullptr,
        {"DnF", "Dynamics Speed", 0.0f, 182.0f, 22},
        {"DnMx", "Dynamics Mix", 0.0f, 1.0f, 17},
        {"DnR", "Dynamics Thres.", 0.5f, 0.5f, 22},
        gainKnob("DnG", "Dynamics Gain"),
        panKnob("DnP", "Dynamics Pan"),
    };
    declareFiveKnobKind(registry, kind, {&p.type, &p.speed, &p.mix, &p.threshold, &p.gain, &p.pan}, n, s);
}

// ---- Running state -------------------------------------------------------------------------------

FilterSlotBuffer::~FilterSlotBuffer() {
    // Deletes whatever array is held; delete[] of null does nothing.
    delete[] floats.load(std::memory_order_relaxed);
}

// Delegates to operator=, which deep-copies the other's array.
FilterSlotBuffer::FilterSlotBuffer(const FilterSlotBuffer& other) {
    *this = other;
}

// Deep copy: a fresh array of bufferFloats floats when the other has one, none when it has not;
// the old array is swapped out and deleted only after the new one is in place.
FilterSlotBuffer& FilterSlotBuffer::operator=(const FilterSlotBuffer& other) {
    if (this == &other) return *this;
    float* copy = nullptr;
    if (const float* source = other.get()) {
        copy = new float[FilterSlot::bufferFloats];
        std::memcpy(copy, source, sizeof(float) * FilterSlot::bufferFloats);
    }
    delete[] floats.exchange(copy, std::memory_order_acq_rel);
    return *this;
}

// Returns true once any array is in place, and false only when this attempt's allocation fails;
// the () zero-fills the new array.
bool FilterSlotBuffer::allocate() {
    if (get() != nullptr) return true;
    float* fresh = new (std::nothrow) float[FilterSlot::bufferFloats]();
    if (fresh == nullptr) return false;
    // Two parameter threads (host and editor) may race here: the first to publish wins.
    float* expected = nullptr;
    // The loser frees its own array and still returns true, since the winner's array serves.
    if (!floats.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete[] fresh;
    return true;
}

// Kinds whose kernels use the buffer: Osc copies its table there, and Delay and PMDelay keep their
// line there.
bool FilterSlot::kindUsesBuffer(int kind) {
    return kind == filterKindOsc || kind == filterKindDelay || kind == filterKindPmDelay ||
           kind == filterKindString;
}

void FilterSlot::ensureKindStorage(const FilterParams& p) {
    if (lacksKindStorage(p)) bufferStorage.allocate();
}

// True only when the slot is on, its kind needs the buffer and none exists; render returns dry in
// exactly this case.
bool FilterSlot::lacksKindStorage(const FilterParams& p) const {
    return p.on >= 0.5f && kindUsesBuffer(roundHalfUp(p.kind)) && bufferStorage.get() == nullptr;
}

// Each slot starts with the process's chosen loop set and touches the sine and window tables at
// construction.
FilterSlot::FilterSlot() : loops(&filterDefaultLoops()) {
    filter_tables::sine();
    filter_tables::buildHannTable();
}

// Does nothing unless reset is true. currentKind −1 matches no kind, so the next prepare calls
// resetForKind; the phase, smoothedFrequency and the PMDelay and String values are left to restart
// and resetForKind.
void FilterSlot::start(bool reset) {
    if (!reset) return;
    std::fill(std::begin(coef), std::end(coef), 0.0f);
    std::fill(std::begin(state), std::end(state), 0.0f);
    std::fill(std::begin(oldCoef), std::end(oldCoef), 0.0f);
    std::fill(std::begin(oldState), std::end(oldState), 0.0f);
    ladderOut[0] = ladderOut[1] = 0.0f;
    phaseIncrement = 0;
    writeIndex = 0;
    delayLength = 0;
    lastPitch = 0.0f;
    lastBandwidth = 0.0f;
    dryLeft = wetLeft = dryRight = wetRight = 0.0f;
    // The dynamics state restarts from 0.001 and 5 in each pair.
    dynamics[0] = 0.001f;
    dynamics[1] = 5.0f;
    dynamics[2] = 0.001f;
    dynamics[3] = 5.0f;
    firstBlock = 1;
    currentKind = -1;
}

bool FilterSlot::stateFinite() const {
    // The values that carry from one step to the next (the rest is recomputed at every step or, like the
    // smoothed frequency and the crossfade copies, replaced before it is read). One sum: a NaN or an
    // infinity among them makes it non-finite, and so would states near the float limit, which no
    // working filter reaches.
    float sum = coef[0] + coef[1] + ladderOut[0] + ladderOut[1] + dryLeft + wetLeft + dryRight + wetRight;
    for (float v : state) sum += v;
    for (float v : dynamics) sum += v;
    sum += pmPrevious[0] + pmPrevious[1] + pmIntegrator[0] + pmIntegrator[1];
    sum += stringDrift[0] + stringDrift[1] + stringLoop[0] + stringLoop[1];
    return std::isfinite(sum);
}

// A full reset: start, plus the values that start leaves alone, so every value stateFinite sums is
// afterwards zero or a dynamics default.
void FilterSlot::restart() {
    start(true);
    smoothedFrequency = 0.0f;
    pmPrevious[0] = pmPrevious[1] = pmIntegrator[0] = pmIntegrator[1] = 0.0f;
    stringDrift[0] = stringDrift[1] = stringLoop[0] = stringLoop[1] = 0.0f;
}

// The finite check runs first: restart sets currentKind to −1, so a restarted slot also goes
// through resetForKind before the kernel runs.
void FilterSlot::prepare(int kind) {
    if (!stateFinite()) restart();
    if (kind != currentKind) resetForKind(kind);
}

// Clears the filter and line state for a new kind but keeps the gains, ladderOut, lastPitch and
// lastBandwidth, so the output gains ramp on from where the old kind left them; firstBlock makes
// the new kind's first step start at its targets.
void FilterSlot::resetForKind(int kind) {
    std::fill(std::begin(coef), std::end(coef), 0.0f);
    std::fill(std::begin(state), std::end(state), 0.0f);
    std::fill(std::begin(oldCoef), std::end(oldCoef), 0.0f);
    std::fill(std::begin(oldState), std::end(oldState), 0.0f);
    phase = 0;
    writeIndex = 0;
    delayLength = 0;
    dynamics[0] = 0.001f;
    dynamics[1] = 5.0f;
    dynamics[2] = 0.001f;
    dynamics[3] = 5.0f;
    currentKind = kind;
    firstBlock = 1;
}

// PMDelay and String have one form each, so they, like any other kind, give 0.
int FilterSlot::subTypeOf(const FilterParams& p, int kind) {
    switch (kind) {
    case filterKindStd: return roundHalfUp(p.standard.type);
    case filterKindEq: return roundHalfUp(p.eq.type);
    case filterKindLadder: return roundHalfUp(p.ladder.poles);
    case filterKindOsc: return roundHalfUp(p.osc.type);
    case filterKindDelay: return roundHalfUp(p.delay.type);
    case filterKindDynamics: return roundHalfUp(p.dynamics.type);
    default: return 0;
    }
}

// A two-level lookup: kind picks a row and subType an entry, and either out of range gives null;
// e.g. kind 2 with subType 4 gives renderLadderOnePole, and with subType 6 gives null.
FilterSlot::Kernel FilterSlot::kernelFor(int kind, int subType) {
    static const Kernel stdKernels[] = {&FilterSlot::renderStdLowPass, &FilterSlot::renderStdBandPass,
                                        &FilterSlot::renderStdHighPass};
    static const Kernel eqKernels[] = {&FilterSlot::renderEqLowShelf, &FilterSlot::renderEqPeak,
                                       &FilterSlot::renderEqHighShelf};
    static const Kernel ladderKernels[] = {
        &FilterSlot::renderLadder4, &FilterSlot::renderLadder3,       &FilterSlot::renderLadder2,
        &FilterSlot::renderLadder1, &FilterSlot::renderLadderOnePole, &FilterSlot::renderLadderTwoPole};
    static const Kernel oscKernels[] = {&FilterSlot::renderOscAm, &FilterSlot::renderOscRm,
                                        &FilterSlot::renderOscPm};
    static const Kernel delayKernels[] = {&FilterSlot::renderDelay, &FilterSlot::renderDelayFeedback};
    static const Kernel pmDelayKernels[] = {&FilterSlot::renderPmDelay};
    static const Kernel stringKernels[] = {&FilterSlot::renderString};
    static const Kernel dynamicsKernels[] = {&FilterSlot::renderPeakLimiter,
                                             &FilterSlot::renderPeakLimiterSplit};
    struct Row {
        const Kernel* kernels;
        int count;
    };
    static const Row rows[filterKindCount] = {
        {stdKernels, 3},   {eqKernels, 3},      {ladderKernels, 6}, {oscKernels, 3},
        {delayKernels, 2}, {pmDelayKernels, 1}, {stringKernels, 1}, {dynamicsKernels, 2},
    };
    if (kind < 0 || kind >= filterKindCount) return nullptr;
    const Row& row = rows[kind];
    if (subType < 0 || subType >= row.count) return nullptr;
    return row.kernels[subType];
}

void FilterSlot::render(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                        int frames) {
    // Written as !(on >= 0.5) so that a NaN switch counts as off.
    if (!(p.on >= 0.5f)) return;
    const int kind = roundHalfUp(p.kind);
    // prepare runs before the buffer check, so a kind change resets the slot even in a call that
    // then returns dry.
    prepare(kind);
    const bool usesBuffer = kindUsesBuffer(kind);
    if (usesBuffer) {
        // The pointer is read again on every call, so a buffer published since the last call is
        // picked up here.
        buffer = bufferStorage.get();
        // Selected a moment ago (or its allocation failed): dry until the storage worker allocates.
        if (buffer == nullptr) {
            engine.requestKindStorage();
            return;
        }
    }
    const Kernel kernel = kernelFor(kind, subTypeOf(p, kind));
    // A missing kernel (a sub-type out of range) or no frames leaves the block untouched.
    if (!kernel || frames <= 0) return;
    (this->*kernel)(engine, p, modRows, stereo, frames);
    // The buffer kinds store their input as it is: a NaN or infinity would wait in the line and come back
    // later. It shows in this call's output (each output frame takes its input), so the slot then starts
    // over, its line cleared by the kind's first step.
    if (usesBuffer && !allFinite(stereo, 2 * static_cast<size_t>(frames))) restart();
}

// ---- Shared step helpers -------------------------------------------------------------------------

float FilterSlot::smoothFrequency(float parameter) {
    // Called once per step: the first step takes the parameter, and later steps move 5% of the
    // remaining distance, e.g. 0 toward 12 goes to 0.6, then 1.17. A gap below flushLimit snaps to
    // the parameter, so the value settles exactly.
    if (firstBlock) {
        smoothedFrequency = parameter;
    } else {
        const float difference = parameter - smoothedFrequency;
        if (std::fabs(difference) >= flushLimit)
            smoothedFrequency += difference * 0.05f;
        else
            smoothedFrequency = parameter;
    }
    return smoothedFrequency;
}

FilterSlot::GainLevels FilterSlot::gainLevels(float mix, float gain, float pan, const float* modRows, int k) {
    GainLevels l;
    // Row scales: the gain row adds 1 per 32, and the mix and pan rows 1 per 64; e.g. a gain row
    // of 16 adds 0.5 to the gain.
    panMixGains(gain + modRows[rowGain + k] / 32.0f, mix + modRows[rowMix + k] / 64.0f,
                pan + modRows[rowPan + k] / 64.0f, l.dryLeft, l.dryRight, l.wetLeft, l.wetRight);
    return l;
}

FilterSlot::GainRamp FilterSlot::gainTargets(float mix, float gain, float pan, const float* modRows, int k,
                                             bool direct) {
    const GainLevels l = gainLevels(mix, gain, pan, modRows, k);
    // direct sets the gains at once and returns a zero ramp, so the step runs at constant gains.
    if (direct) {
        dryLeft = l.dryLeft;
        wetLeft = l.wetLeft;
        dryRight = l.dryRight;
        wetRight = l.wetRight;
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return rampTo(l);
}

FilterSlot::GainRamp FilterSlot::rampTo(const GainLevels& l) const {
    // Each gain moves 1/32 of the distance per frame and reaches its level after a full step, e.g.
    // dry from 0 to 0.8 moves 0.025 a frame; a shorter last step stops part way, and the next ramp
    // starts from there.
    constexpr float perFrame = 1.0f / stepFrames;
    return {(l.dryLeft - dryLeft) * perFrame, (l.wetLeft - wetLeft) * perFrame,
            (l.dryRight - dryRight) * perFrame, (l.wetRight - wetRight) * perFrame};
}

void FilterSlot::rampGains(const GainRamp& ramp) {
    // Advances the stored gains by one frame of the ramp.
    dryLeft += ramp.dryLeft;
    wetLeft += ramp.wetLeft;
    dryRight += ramp.dryRight;
    wetRight += ramp.wetRight;
}
