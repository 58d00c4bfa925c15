// The words the panel shows beside its controls: a short caption for every parameter and the
// title of every module's frame.
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "make_skin.h"

namespace skin {
namespace {

// Each character goes through unsigned char before std::toupper, because passing a negative char
// value is undefined. The argument is taken by value, so the caller's string is left unchanged.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A parameter's name without its module ("Oscillator 1 Shape 1 Time Bend" gives
// "Shape 1 Time Bend"; "Phaser Freq 1" keeps its effect's name).
std::string phraseOf(const Parameter& p) {
    // The phrase is the part after the module's name and its number. For "Oscillator 1 Shape 1
    // Time Bend", the prefix is 11 characters long. The first space at or after index 11 is at 12,
    // so substr(13) gives "Shape 1 Time Bend".
    const std::string name = p.nameTemplate();
    // rfind(module, 0) == 0 is a starts-with test. Names that start with none of these words, such
    // as the effects' names, come back whole.
    for (const char* module : {"Oscillator ", "Filter ", "Shaper ", "Envelope Generator ",
                               "Low Frequency Oscillator ", "Sequencer ", "Keyboard "}) {
        if (name.rfind(module, 0) != 0) continue;
        // If no space follows the number (a name that is only "Filter 1"), the loop goes on to the
        // next prefix. The full name is returned when none of them cut.
        const size_t number = std::string(module).size(), space = name.find(' ', number);
        if (space != std::string::npos) return name.substr(space + 1);
    }
    return name;
}

// Captions by phrase. The effects' phrases keep the effect's name (their frames carry it too).
const std::map<std::string, std::string>& captionTable() {
    // The table is built once, on the first call, and later calls share it. Keys are matched
    // exactly, case included. Many phrases share one caption, so "MODE" or "GAIN" say nothing
    // about which module asked.
    static const std::map<std::string, std::string> table = {
        // Oscillators.
        {"On", "ON"},
        {"Stage", "STAGE"},
        {"Type", "TYPE"},
        {"Lo Key", "LO KEY"},
        {"Hi Key", "HI KEY"},
        {"Transpose Octaves", "OCT"},
        {"Transpose Semi", "SEMI"},
        {"Detune", "DETUNE"},
        {"Key Track", "KEY TRK"},
        {"Amplitude", "LEVEL"},
        {"Amp KeyTrack Lo", "KT LO"},
        {"Amp KeyTrack Hi", "KT HI"},
        {"Amp KeyTrack", "AMP KT"},
        {"Phase", "PHASE"},
        {"Unstable", "DRIFT"},
        {"Panorama", "PAN"},
        {"Free", "FREE"},
        {"Unstable Speed", "SPEED"},
        {"Super Count", "VOICES"},
        {"Super Spread", "SPREAD"},
        {"Super Phase", "U PHASE"},
        {"Super Wide", "WIDTH"},
        {"Super Free", "U FREE"},
        {"Shape 1 Freq Copy Phases", "PHASES"},
        {"Form", "WAVE"},
        {"Shape Morph", "MORPH A-B"},
        {"Harmonics", "HARMONICS"},
        {"Noise Stereo", "STEREO"},
        {"Analog Type", "WAVE"},
        {"Analog Morph", "MORPH"},
        {"String Frequency Spread", "SPREAD"},
        {"String Low Pass", "LOW PASS"},
        {"String Damp", "DAMP"},
        {"String Pick Up", "PICK UP"},
        {"String Cross Talk", "X TALK"},
        {"Rompler Sample", "SAMPLE"},
        // Filters and shapers.
        {"Standard Type", "MODE"},
        {"Standard Frequency", "FREQ"},
        {"Standard Res", "RES"},
        {"Standard Gain", "GAIN"},
        {"Standard Mix", "MIX"},
        {"Standard Pan", "PAN"},
        {"Poles", "POLES"},
        {"Eq Type", "MODE"},
        {"Eq Frequency", "FREQ"},
        {"Eq Res", "RES"},
        {"Eq Boost", "BOOST"},
        {"EQ Gain", "GAIN"},
        {"EQ Pan", "PAN"},
        {"Ladder Frequency", "FREQ"},
        {"Ladder Res", "RES"},
        {"Ladder Gain", "GAIN"},
        {"Ladder Mix", "MIX"},
        {"Ladder Pan", "PAN"},
        {"Osc Mode", "MODE"},
        {"Osc Frequency", "FREQ"},
        {"Osc Gain", "GAIN"},
        {"Osc Mix", "MIX"},
        {"Osc Pan", "PAN"},
        {"Delay Mode", "MODE"},
        {"Delay Frequency", "FREQ"},
        {"Delay Feedback", "FEEDBACK"},
        {"Delay Gain", "GAIN"},
        {"Delay Mix", "MIX"},
        {"Delay Pan", "PAN"},
        {"Phase Mod Delay Frequency", "FREQ"},
        {"Phase Mod Delay Mod Magnitude", "DEPTH"},
        {"Phase Mod Delay Gain", "GAIN"},
        {"Phase Mod Delay Mix", "MIX"},
        {"Phase Mod Delay Pan", "PAN"},
        {"String Frequency", "FREQ"},
        {"String Mix", "MIX"},
        {"String Gain", "GAIN"},
        {"String Pan", "PAN"},
        {"Dynamics Mode", "MODE"},
        {"Dynamics Thres.", "THRESH"},
        {"Dynamics Speed", "SPEED"},
        {"Dynamics Gain", "GAIN"},
        {"Dynamics Mix", "MIX"},
        {"Dynamics Pan", "PAN"},
        {"Shape", "SHAPE"},
        {"Drive", "DRIVE"},
        {"Gain", "GAIN"},
        {"Mix", "MIX"},
        {"Voice Amplitude", "LEVEL"},
        // Envelopes.
        {"Attack Shape", "A SHP"},
        {"Delay Shape 1", "D1 SHP"},
        {"Delay Shape 2", "D2 SHP"},
        {"Release Shape 1", "R1 SHP"},
        {"Release Shape 2", "R2 SHP"},
        {"Attack Time", "ATTACK"},
        {"Decay Time 1", "DECAY1"},
        {"Decay Time 2", "DECAY2"},
        {"Release Time 1", "REL1"},
        {"Release Time 2", "REL2"},
        {"Attack Level", "A LVL"},
        {"Decay Level", "D LVL"},
        {"Sustain Level", "SUS"},
        {"Release Level", "R LVL"},
        {"Attack Velocity Sensitivity", "A VEL"},
        {"Decay Velocity Sensitivity", "D VEL"},
        {"Level Velocity Sensitivity", "L VEL"},
        // LFOs and sequencers.
        {"Phase Free", "FREE"},
        {"Phase Trig", "TRIG"},
        {"Time or Tempo", "SYNC"},
        {"Period", "PERIOD"},
        {"Rate", "RATE"},
        {"Host Sync", "HOST"},
        {"Hold Time", "HOLD"},
        {"Release Time", "REL"},
        {"Release Target", "TARGET"},
        {"Lag", "LAG"},
        {"Key Step", "KEY STEP"},
        {"Reset Value", "RESET"},
        {"Loop Begin", "BEGIN"},
        {"Loop End", "END"},
        // Keyboard, play mode and arpeggiator.
        {"Mode", "MODE"},
        {"Glide", "GLIDE"},
        {"Reset", "RESET"},
        {"Velocity Sensitivity", "VEL SENS"},
        {"Polyphony Mode Configuration", "PLAY MODE"},
        {"Polyphony Release Count", "RELEASED"},
        {"Voice Configuration", "ROUTING"},
        {"Arpeggiator Index", "SCRIPT"},
        {"Arpeggiator Time or Tempo", "SYNC"},
        {"Arpeggiator Period", "PERIOD"},
        {"Arpeggiator Rate", "RATE"},
        {"Arpeggiator Octaves", "OCTAVES"},
        // Effects.
        {"Distortion On", "ON"},
        {"Distortion Cross Freq", "X FREQ"},
        {"Distortion LF Drive", "LF DRIVE"},
        {"Distortion LF Boost", "LF BOOST"},
        {"Distortion Mix", "MIX"},
        {"Distortion Gain", "GAIN"},
        {"Phaser On", "ON"},
        {"Phaser Stages", "STAGES"},
        {"Phaser Freq 1", "FREQ 1"},
        {"Phaser Freq 2", "FREQ 2"},
        {"Phaser Spread", "SPREAD"},
        {"Phaser Period", "PERIOD"},
        {"Phaser Wide", "WIDTH"},
        {"Phaser Feedback", "FEEDBK"},
        {"Phaser Mix", "MIX"},
        {"Chorus On", "ON"},
        {"Chorus Flip", "FLIP"},
        {"Chorus Delay (ms)", "DELAY"},
        {"Chorus Delay 2(ms)", "DELAY 2"},
        {"Chorus LowPass", "LO PASS"},
        {"Chorus HighPass", "HI PASS"},
        {"Chorus Period", "PERIOD"},
        {"Chorus Wide", "WIDTH"},
        {"Chorus Feedback", "FEEDBK"},
        {"Chorus Mix", "MIX"},
        {"Delay On", "ON"},
        {"Delay Time or Tempo", "SYNC"},
        {"Delay Time Left", "LEFT"},
        {"Delay Time Right", "RIGHT"},
        {"Delay Synced Rate Left", "LEFT"},
        {"Delay Synced Rate Right", "RIGHT"},
        {"Delay LP", "LO PASS"},
        {"Delay HP", "HI PASS"},
        {"Delay Mix Key Ducking", "DUCK"},
        {"Delay Mix Key Down", "KEY DOWN"},
        {"Delay Mix Key Up", "KEY UP"},
        {"Reverb On", "ON"},
        {"Reverb Pre Delay", "PRE DLY"},
        {"Reverb Pre Low Pass", "PRE LP"},
        {"Reverb Pre High Pass", "PRE HP"},
        {"Reverb Low Pass", "LO PASS"},
        {"Reverb High Pass", "HI PASS"},
        {"Reverb Dampen Amplitude", "DAMPEN"},
        {"Reverb Modulation depth", "MOD"},
        {"Reverb Dry Mix", "DRY"},
        {"Reverb Wet Mix", "WET"},
        {"Limiter On", "ON"},
        {"Limiter Type", "MODE"},
        {"Limiter Attack", "ATTACK"},
        {"Limiter Release", "RELEASE"},
        {"Limiter Threshold", "THRESH"},
        {"Limiter Mix", "MIX"},
        {"Limiter Gain", "GAIN"},
        {"Equalizer Low Shelf On", "LOW"},
        {"Equalizer Low Shelf Freq", "FREQ"},
        {"Equalizer Low Shelf Q", "Q"},
        {"Equalizer Low Shelf Amp", "GAIN"},
        {"Equalizer Peaking On", "PEAK"},
        {"Equalizer Peaking Freq", "FREQ"},
        {"Equalizer Peaking Q", "Q"},
        {"Equalizer Peaking Amp", "GAIN"},
        {"Equalizer High Shelf On", "HIGH"},
        {"Equalizer High Shelf Freq", "FREQ"},
        {"Equalizer High Shelf Q", "Q"},
        {"Equalizer High Shelf Amp", "GAIN"},
        // The header and the learned controllers.
        {"Master High Pass Clip", "CLIP"},
        {"Master Volume", "VOLUME"},
    };
    return table;
}

// The waveshaper's shape parameters: one set for each end of the morph, A and B.
const std::map<std::string, std::string>& shapeTable() {
    // Its keys are the phrase with "Shape " or "Shape 1 " already removed. captionOf and
    // gridPlaceOf both use this table, so a caption added here shows in both.
    static const std::map<std::string, std::string> table = {
        {"Time Bend", "T BEND"},      {"Time Mirror", "T MIRR"},
        {"Time Wrap", "T WRAP"},      {"Amp Mirror", "A MIRR"},
        {"Amp Wrap", "A WRAP"},       {"Amp Bitreduce", "BITS"},
        {"Amp Octave", "OCTAVE"},     {"Amp Octave Phase", "OCT PHS"},
        {"Amp High Pass", "HI PASS"}, {"Amp Low Pass", "LO PASS"},
        {"Amp Clip", "CLIP"},         {"Freq Fundamental Boost", "FUND"},
    };
    return table;
}

} // namespace

// The rules are tried in a fixed order. First come the ID rules (matrix, learned controllers,
// sends), then the exact phrase table, then the shape table, then "Step " phrases, and last the
// final word of the phrase. The first rule that answers wins.
std::string captionOf(const Parameter& p) {
    const std::string id = p.id();
    // The matrix columns, the learned controllers and the sends name themselves by ID.
    if (id.rfind("MM", 0) == 0) {
        // A suffix counts only if the ID is longer than it and a digit stands just before it. For
        // "MM3DST1", the suffix "DST1" starts at index 3 and id[2] is '3', so it gives "DEST 1".
        // An "MM" ID that matches no suffix falls through to the later rules.
        static const std::pair<const char*, const char*> columns[] = {
            {"SRC", "SOURCE"},  {"AMT1", "AMT 1"}, {"DST1", "DEST 1"},   {"AMT2", "AMT 2"},
            {"DST2", "DEST 2"}, {"AMTS", "SCALE"}, {"SCAL", "SCALE BY"},
        };
        for (const auto& [suffix, text] : columns)
            if (id.size() > std::string(suffix).size() &&
                id.compare(id.size() - std::string(suffix).size(), std::string::npos, suffix) == 0 &&
                std::isdigit(static_cast<unsigned char>(id[id.size() - std::string(suffix).size() - 1])))
                return text;
    }
    // Every "CC-" ID gets the same caption, whatever follows the dash.
    if (id.rfind("CC-", 0) == 0) return "CONTROLLER";
    // For example, "fxSend1" has 7 characters and gives "SEND TO", while "fxSend1C" has 8 and
    // gives "CLEAR".
    if (id.rfind("fxSend", 0) == 0) return id.size() > 7 ? "CLEAR" : "SEND TO"; // "fxSend%cC" clears
    const std::string phrase = phraseOf(p);
    const auto& table = captionTable();
    // Only an exact phrase match answers here. A phrase such as "Shape 1 Time Bend" misses the
    // table and goes on to the shape prefixes.
    if (auto it = table.find(phrase); it != table.end()) return it->second;
    // "Shape Time Bend" belongs to set A, "Shape 1 Time Bend" to set B: both columns of the table
    // of shapes share the row's caption.
    for (const char* prefix : {"Shape 1 ", "Shape "}) {
        // If the rest after one prefix is not in the shape table, the loop moves on to the next
        // prefix rather than giving up. A phrase that matches neither prefix falls through.
        if (phrase.rfind(prefix, 0) != 0) continue;
        // shapeTable() returns the same static map on every call, so comparing an iterator from
        // one call with end() from another is valid.
        auto it = shapeTable().find(phrase.substr(std::string(prefix).size()));
        if (it != shapeTable().end()) return it->second;
    }
    // The rest after "Step " is returned as it stands, not upper-cased. "Step 12" gives "12".
    if (phrase.rfind("Step ", 0) == 0) return phrase.substr(5);
    // Anything else: its name's last word.
    const size_t space = phrase.rfind(' ');
    return upper(space == std::string::npos ? phrase : phrase.substr(space + 1));
}

// The result places a parameter in a grid as a (row, column) pair. A shape parameter's row is its
// caption and its column is its set, so "Shape 1 Time Bend" gives {"T BEND", "B"}. Envelope stages
// give (kind, stage).
GridPlace gridPlaceOf(const Parameter& p) {
    const std::string phrase = phraseOf(p);
    // The waveshaper's sets of shapes, A and B.
    for (const auto& [prefix, set] :
         {std::pair<const char*, const char*>{"Shape 1 ", "B"}, {"Shape ", "A"}}) {
        // Both prefixes are tried in turn, so a miss under "Shape 1 " can still match under "Shape
        // ".
        if (phrase.rfind(prefix, 0) != 0) continue;
        auto it = shapeTable().find(phrase.substr(std::string(prefix).size()));
        if (it != shapeTable().end()) return {it->second, set};
    }
    // An envelope's stages: shape, time and level of each.
    static const std::map<std::string, GridPlace> stages = {
        {"Attack Shape", {"SHAPE", "ATK"}},     {"Delay Shape 1", {"SHAPE", "DEC1"}},
        {"Delay Shape 2", {"SHAPE", "DEC2"}},   {"Release Shape 1", {"SHAPE", "REL1"}},
        {"Release Shape 2", {"SHAPE", "REL2"}}, {"Attack Time", {"TIME", "ATK"}},
        {"Decay Time 1", {"TIME", "DEC1"}},     {"Decay Time 2", {"TIME", "DEC2"}},
        {"Release Time 1", {"TIME", "REL1"}},   {"Release Time 2", {"TIME", "REL2"}},
        {"Attack Level", {"LEVEL", "ATK"}},     {"Decay Level", {"LEVEL", "DEC1"}},
        {"Sustain Level", {"SUS", "DEC2"}},     {"Release Level", {"LEVEL", "REL1"}},
    };
    // The stage table is consulted only for IDs starting with 'E', so a phrase such as "Attack
    // Time" from another module gets no place. "Sustain Level" shares the DEC2 column with the
    // second decay's shape and time. Anything unmatched returns a default GridPlace.
    if (p.id()[0] == 'E')
        if (auto it = stages.find(phrase); it != stages.end()) return it->second;
    return {};
}

// The title comes from the ID of the first shown parameter that visit reaches under the node.
// Nodes whose index the registry does not resolve are passed over. With no parameter the ID stays
// empty, matches no prefix, and the title is "".
std::string titleOf(const SkinNode& node, const ParameterRegistry& registry) {
    std::string id;
    visit(node, nullptr, [&](const SkinNode& n, const SkinNode*) {
        if (id.empty() && n.kind == SkinNode::kParameter)
            if (const Parameter* p = registry.at(n.index)) id = p->id();
    });
    // Prefixes are tested in array order and the first match wins. "FxOrder" is answered here
    // before the single-letter rule below could see its 'F'.
    static const std::pair<const char*, const char*> names[] = {
        {"FxOrder", "EFFECT ORDER"}, {"Dst", "DISTORTION"}, {"Phs", "PHASER"},
        {"ChF", "CHORUS"},           {"Dly", "DELAY"},      {"Rev", "REVERB"},
        {"Lim", "LIMITER"},          {"Eq", "EQUALIZER"},   {"VA", "AMP"},
        {"Kbd", "KEYBOARD"},         {"PC", "PLAY MODE"},   {"ARMIND", "ARPEGGIATOR"},
        {"MM", "MODULATION MATRIX"}, {"CC-", "MIDI LEARN"},
    };
    for (const auto& [prefix, name] : names)
        if (id.rfind(prefix, 0) == 0) return name;
    // Modulators: EG0AS, LF2F, LF101F, SQ0TT, SQ100TT (numbers from 100 are the global ones).
    for (const auto& [prefix, name] :
         {std::pair<const char*, const char*>{"EG", "ENVELOPE "}, {"LF", "LFO "}, {"SQ", "SEQUENCER "}}) {
        // The character after the two letters must be a digit. std::atoi then reads every digit
        // from index 2: "LF101F" gives 101, hence "GLOBAL LFO 2", and "EG0AS" gives 0, hence
        // "ENVELOPE 1".
        if (id.rfind(prefix, 0) != 0 || id.size() < 3 || id[2] < '0' || id[2] > '9') continue;
        const int n = std::atoi(id.c_str() + 2);
        return n >= 100 ? "GLOBAL " + std::string(name) + std::to_string(n - 99)
                        : std::string(name) + std::to_string(n + 1);
    }
    // Only a single digit after the letter is read. It is turned into a one-based number by adding
    // 1 to the character, so "F0..." gives "FILTER 1" and "O2..." gives "OSCILLATOR 3".
    if (id.size() >= 2 && (id[0] == 'F' || id[0] == 'S' || id[0] == 'O') && id[1] >= '0' && id[1] <= '9')
        return std::string(id[0] == 'F'   ? "FILTER "
                           : id[0] == 'S' ? "SHAPER "
                                          : "OSCILLATOR ") +
               static_cast<char>(id[1] + 1);
    return "";
}

} // namespace skin
