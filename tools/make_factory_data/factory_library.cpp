/*
 * Holds the factory program library as constant data and turns a program's settings string into
 * ordered name/value pairs. A settings string is a list of "name=value" items separated by
 * semicolons. An item "@name" stands for a whole shared string from kShared, and expandSettings
 * splices that string in at the point of the reference. libraryPrograms hands out the program
 * table as it stands. expandSettings sends one string through expandInto, which trims each item,
 * expands references down to a fixed depth, and keeps unknown references and items without "=" as
 * names with empty values. Nothing is shared between calls apart from the constant tables.
 */
#include "factory_library.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Shared settings that several programs use whole ("@name" in a program's settings).
struct SharedSetting {
    // The text a program writes after "@". It must equal the rest of the item exactly, case
    // included, so "@Room" or "@room2" do not find "room".
    const char* name;
    // Pairs separated by semicolons, spliced in place of the reference. None of these strings
    // holds an "@" item itself, so a single level of expansion resolves them.
    const char* settings;
};

// Each "@" item is looked up by a linear scan of this table. Every name appears once, so a
// reference finds at most one entry, and the order of the entries does not affect lookup.
constexpr SharedSetting kShared[] = {
    // Effects.
    {"room",
     "RevOn=1; RevPD=0.03; RevPLP=0.6; RevPHP=0.03; RevLP=0.55; RevHP=0.02; RevD=0.45; Rev=0.3; RevDry=1"},
    {"hall",
     "RevOn=1; RevPD=0.08; RevPLP=0.7; RevPHP=0.03; RevLP=0.7; RevHP=0.02; RevD=0.3; Rev=0.4; RevDry=1"},
    {"echo", "DlyOn=1; DlyM=SX; DlyTT=1; DlySRL=1/8 .; DlySRR=1/4; DlyFB=0.35; DlyMx=0.35; DlyMKD=0.2; "
             "DlyMKU=0.45; DlyLP=0.5; DlyHP=0.08"},
    {"slap", "DlyOn=1; DlyM=S; DlyTT=1; DlySRL=1/16; DlySRR=1/16; DlyFB=0.15; DlyMx=0.25; DlyMKD=0.25; "
             "DlyMKU=0.25; DlyLP=0.6; DlyHP=0.1"},
    {"chorus", "ChFOn=1; ChFM=0.3"},
    // Filter slot 3 as a high pass at about 33 Hz: keeps the analog double saw's offset out.
    {"dcBlock", "F2O=1; F2T=Std; F2ST=High Pass; F2SF=24; F2Kt=0"},
    {"wide", "ChFOn=1; ChFM=0.45; ChFW=14"},
    // Amplitude envelopes (envelope 1).
    {"pluckAmp", "EG0AT=0.0016; EG0DT1=0.25; EG0DL1=0.35; EG0DT2=1.5; EG0S=0; EG0RT1=0.25"},
    {"keysAmp", "EG0AT=0.003; EG0DT1=0.6; EG0DL1=0.6; EG0DT2=3; EG0S=0.25; EG0RT1=0.35"},
    {"padAmp", "EG0AT=0.8; EG0DT1=1; EG0DL1=0.9; EG0DT2=2; EG0S=0.8; EG0RT1=1.6"},
    {"organAmp", "EG0AT=0.005; EG0DT1=0.004; EG0DL1=1; EG0DT2=0.004; EG0S=1; EG0RT1=0.08"},
    {"bassAmp", "EG0AT=0.002; EG0DT1=0.3; EG0DL1=0.8; EG0DT2=1; EG0S=0.7; EG0RT1=0.08"},
    {"leadAmp", "EG0AT=0.01; EG0DT1=0.3; EG0DL1=0.9; EG0DT2=1; EG0S=0.8; EG0RT1=0.25"},
    // A fast filter envelope (envelope 2) that the programs route to their filter.
    {"pluckFilter", "EG1AT=0.0016; EG1DT1=0.18; EG1DL1=0.15; EG1DT2=0.8; EG1S=0; EG1RT1=0.2"},
    // Oscillator 1 as a seven-copy unison saw.
    {"superSaw", "O0Type=Wave; O0Form=QZ\\Saw; O0S-C=7; O0S-S=14; O0S-W=0.9"},
    // Arpeggiator in tempo.
    {"arp", "PC=ARP; ARPTT=1"},
    // A delayed vibrato from voice LFO 1 (an eighth of a semitone each way).
    {"vibrato", "LF0F=Sine; LF0PRD=0.18; LF0HT=0.35; LF0AT=0.6; MM5SRC=LFO0; MM5AMT1=0.25; MM5DST1=O0-PITCH; "
                "MM5AMT2=0.25; MM5DST2=O1-PITCH"},
};

// Bank names: the browser lists banks whose name holds "Kelvane" first, then the others by name.
constexpr const char* kKelvane = "Kelvane - Ambient Voltage";
// Used as the first field of every Foundry entry below. Like the other two bank names, it is the
// text the bank is listed under.
constexpr const char* kFoundry = "Foundry Analog";
// The bank name for the string-model, resonator, phase-modulation and bell programs at the end of
// the table.
constexpr const char* kGlass = "Glasswork Strings";

// Each entry holds a bank name, a group folder such as "arps" or "pad", a program name and a
// settings string. A program may override a shared value by naming it again after the reference.
// For example, "@pluckAmp; EG0DT2=2.5" expands to the shared EG0DT2=1.5 followed by EG0DT2=2.5, so
// a reader that keeps the last value gets 2.5. ARMIND names either a script file written by
// writeArpScripts ("up-down.txt" and so on) or one of the built-in "up" and "down". "QZ\\Saw" in
// source is a single backslash in the string.
constexpr LibraryProgram kPrograms[] = {
    // ---- Kelvane - Ambient Voltage: the flagship sounds (its "arps" also holds the start preset).
    {kKelvane, "arps", "Up-Down Glass Arp",
     "@arp; ARMIND=up-down.txt; ARPRAT=1/16; ARPOCT=2; O0Type=Wave; O0Form=QZ\\Tri; O0Amp=0.3; O1On=1; "
     "O1Type=Wave; O1Form=QZ\\Sin; O1Ocs=1; O1Amp=0.15; O1Pan=0.6; @pluckAmp; @pluckFilter; F0O=1; F0T=Std; "
     "F0ST=Low Pass; F0SF=30; F0Kt=127; F0SR=0.3; MM0SRC=EG1; MM0AMT1=40; MM0DST1=F0-FREQ; @echo; @room; "
     "VA=1.16"},
    {kKelvane, "arps", "Octave Bounce Pulse",
     "@arp; ARMIND=octave bounce.txt; ARPRAT=1/8; ARPOCT=2; O0Type=Analog; O0A-T=PWM; O0A-M=0.3; O0Amp=0.35; "
     "O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.5; O1Ocs=-1; O1Det=5; O1Amp=0.2; @pluckAmp; @pluckFilter; "
     "F0O=1; F0T=Ladder; F0LT=2; F0LF=24; F0Kt=100; F0LR=0.5; F0LG=1.4; MM0SRC=EG1; MM0AMT1=36; "
     "MM0DST1=F0-FREQ; LF0F=Triangle; LF0PRD=0.7; MM1SRC=LFO0; MM1AMT1=30; MM1DST1=O0-MORPH; MM1AMT2=-25; "
     "MM1DST2=O1-MORPH; @echo; @room; VA=1.82"},
    {kKelvane, "arps", "Random Chord Shimmer",
     "@arp; ARMIND=random chord.txt; ARPRAT=1/16; ARPOCT=3; O0Type=Wave; O0Form=QZ\\OSin; O0Amp=0.35; "
     "@pluckAmp; EG0DT2=2.5; F0O=1; F0T=PMDelay; F0Kt=127; F0PDF=12; F0PDM=24; F0PDMx=1; @pluckFilter; "
     "MM0SRC=EG1; MM0AMT1=60; MM0DST1=F0-RES; @wide; @echo; @hall; VA=1.67"},
    {kKelvane, "arps", "Rhythmic Gate Stab",
     "@arp; ARMIND=rhythmic gate.txt; ARPRAT=1/16; ARPOCT=1; @superSaw; O0Amp=0.3; @pluckAmp; EG0DT1=0.12; "
     "@pluckFilter; F0O=1; F0T=Ladder; F0LT=4; F0LF=18; F0Kt=96; F0LR=0.55; F0LG=1.6; MM0SRC=EG1; "
     "MM0AMT1=50; "
     "MM0DST1=F0-FREQ; S0O=1; S0S=TanH; S0D=0.35; S0M=0.6; @echo; @room; @dcBlock; VA=0.234"},

    {kKelvane, "drones", "Endless Comb Drone",
     "O0Type=Noise; O0N-S=1; O0Amp=0.2; O1On=1; O1Type=Wave; O1Form=QZ\\Saw; O1Ocs=-1; O1Amp=0.1; "
     "EG0AT=3; EG0DT1=2; EG0DL1=1; EG0S=1; EG0RT1=40; F0O=1; F0T=Delay; F0DT=DLYFB; F0Kt=127; F0DF=0; "
     "F0DR=0.97; F0DMx=1; F0DG=0.4; F1O=1; F1T=Std; F1ST=Low Pass; F1SF=100; LF100F=Sine; LF100TT=1; "
     "LF100RAT=4; MM0SRC=LFO100; MM0AMT1=14; MM0DST1=F1-FREQ; @wide; @hall; VA=0.84"},

    {kKelvane, "fx", "Ring Mod Bells",
     "O0Type=Wave; O0Form=QZ\\Sin; O0Amp=0.4; O1On=1; O1Type=Wave; O1Form=QZ\\Tri; O1Ocs=1; O1Amp=0.12; "
     "EG0AT=0.0016; EG0DT1=0.5; EG0DL1=0.4; EG0DT2=3; EG0S=0; EG0RT1=1.2; F0O=1; F0T=Osc; F0OT=RM; F0Kt=127; "
     "F0OF=17.6; F0OMx=0.8; @chorus; @hall; VA=0.836"},
    {kKelvane, "fx", "Noise Riser Sweep",
     "O0Type=Noise; O0N-S=1; O0Amp=1; EG0AT=4; EG0DT1=1; EG0DL1=1; EG0S=1; EG0RT1=1.5; F0O=1; F0T=Std; "
     "F0ST=Band Pass; F0SF=48; F0SR=0.6; F0SG=3; EG1AT=6; EG1DT1=1; EG1DL1=1; EG1S=1; EG1RT1=1.5; "
     "MM0SRC=EG1; "
     "MM0AMT1=60; MM0DST1=F0-FREQ; LF100F=Triangle; LF100TT=1; LF100RAT=1/4; MM1SRC=LFO100; MM1AMT1=40; "
     "MM1DST1=O0-PAN; @echo; @hall; VA=0.557"},

    {kKelvane, "lead", "Glide Saw Lead",
     "PC=LEGATO; Kbd0On=1; Kbd0M=C.TIME; Kbd0G=0.12; O0Type=Wave; O0Form=QZ\\Saw; O0S-C=3; O0S-S=8; "
     "O0Amp=0.3; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.45; O1Ocs=-1; O1Amp=0.15; @leadAmp; F0O=1; "
     "F0T=Ladder; F0LT=4; F0LF=30; F0Kt=96; F0LR=0.35; F0LG=1.3; @pluckFilter; EG1S=0.3; MM0SRC=EG1; "
     "MM0AMT1=30; MM0DST1=F0-FREQ; @vibrato; @echo; @room; VA=1.92"},
    {kKelvane, "lead", "PWM Mono Lead",
     "PC=MONO; O0Type=Analog; O0A-T=PWM; O0A-M=0.3; O0Amp=0.35; O1On=1; O1Type=Analog; O1A-T=PWM; "
     "O1A-M=0.6; O1Det=9; O1Amp=0.25; @leadAmp; F0O=1; F0T=Std; F0ST=Low Pass; F0SF=36; F0Kt=110; F0SR=0.25; "
     "LF1F=Triangle; LF1PRD=2.5; MM0SRC=LFO1; MM0AMT1=35; MM0DST1=O0-MORPH; MM0AMT2=-35; MM0DST2=O1-MORPH; "
     "@vibrato; @slap; @room; VA=0.5"},

    {kKelvane, "pad", "Unison Saw Pad",
     "@superSaw; O0Amp=0.25; O1On=1; O1Type=Wave; O1Form=QZ\\Saw; O1S-C=5; O1S-S=20; O1S-W=1; O1Ocs=-1; "
     "O1Amp=0.15; @padAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=28; F0Kt=96; F0LR=0.25; F0LG=1.2; "
     "LF100F=Triangle; "
     "LF100TT=1; LF100RAT=4; MM0SRC=LFO100; MM0AMT1=14; MM0DST1=F0-FREQ; @wide; @hall; VA=0.585"},
    {kKelvane, "pad", "Ladder Sweep Pad",
     "O0Type=Analog; O0A-T=DBLSAW; O0A-M=0.3; O0Amp=0.25; O1On=1; O1Type=Analog; O1A-T=DBLSAW; O1A-M=0.6; "
     "O1Det=-8; O1Amp=0.25; O1Pan=0.3; O0Pan=0.7; @padAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=14; F0Kt=80; "
     "F0LR=0.7; F0LG=1.8; LF100F=Sine; LF100TT=1; LF100RAT=2; MM0SRC=LFO100; MM0AMT1=34; MM0DST1=F0-FREQ; "
     "@chorus; @hall; @dcBlock; VA=1.15"},
    {kKelvane, "pad", "PM Delay Chorus Pad",
     "O0Type=Wave; O0Form=QZ\\Saw; O0S-C=3; O0S-S=6; O0Amp=0.3; @padAmp; F0O=1; F0T=PMDelay; F0PDF=-30; "
     "F0PDM=0.15; F0PDMx=1; F1O=1; F1T=Std; F1ST=Low Pass; F1SF=38; F1Kt=96; F1SR=0.2; LF0F=Sine; LF0PRD=4; "
     "LF0AT=1.5; MM0SRC=LFO0; MM0AMT1=8; MM0DST1=F1-FREQ; @room; @echo; VA=0.426"},
    {kKelvane, "pad", "String Resonator Pad",
     "O0Type=Noise; O0N-S=1; O0Amp=0.15; O1On=1; O1Type=Wave; O1Form=QZ\\Saw; O1Amp=0.05; EG0AT=1.2; "
     "EG0DT1=1; EG0DL1=1; EG0S=0.9; EG0RT1=1.5; F0O=1; F0T=String; F0Kt=127; F0S-F=0; F0S-Lp=0.9; "
     "F0S-Dmp=0.004; F0S-Fs=12; F0S-Ct=0.1; F0S-Pu=0.2; F0S-Mx=1; F0S-G=0.5; LF0F=Sine; LF0PRD=5; "
     "MM0SRC=LFO0; MM0AMT1=30; MM0DST1=F0-RES; @wide; @hall; VA=0.16"},

    {kKelvane, "sequence", "Gated Pad Sequence",
     "@superSaw; O0Amp=0; @padAmp; EG0AT=0.05; F0O=1; F0T=Ladder; F0LT=4; F0LF=26; F0Kt=96; F0LR=0.4; "
     "F0LG=1.3; SQ0TT=1; AQ0RAT=1/16; SQ00=1; SQ01=0.2; SQ02=0.8; SQ03=0; SQ04=1; SQ05=0.6; "
     "SQ06=0; SQ07=0.9; SQ08=1; SQ09=0.2; SQ0A=0.7; SQ0B=0; SQ0C=1; SQ0D=0; SQ0E=0.5; SQ0F=0.3; "
     "MM0SRC=SEQ0; MM0AMT1=24; MM0DST1=F0-FREQ; MM0AMT2=50; MM0DST2=O0-AMP; @wide; @echo; @room; VA=0.375"},
    {kKelvane, "sequence", "Step Filter Sequence",
     "O0Type=Analog; O0A-T=DBLSAW; O0A-M=0.15; O0Amp=0.35; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.5; "
     "O1Ocs=-1; O1Amp=0.2; @leadAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=10; F0Kt=80; F0LR=0.75; F0LG=2; "
     "SQ0TT=1; "
     "AQ0RAT=1/16; SQ0LAG=0.2; SQ00=1; SQ01=0.1; SQ02=0.5; SQ03=0; SQ04=0.8; SQ05=0.2; SQ06=0.6; SQ07=0; "
     "SQ08=1; SQ09=0.4; SQ0A=0; SQ0B=0.7; SQ0C=0.1; SQ0D=0.9; SQ0E=0; SQ0F=0.5; MM0SRC=SEQ0; MM0AMT1=40; "
     "MM0DST1=F0-FREQ; @echo; @room; @dcBlock; VA=0.565"},

    {kKelvane, "bass", "Wobble Ladder Bass",
     "PC=MONO; O0Type=Wave; O0Form=QZ\\Saw; O0S-C=3; O0S-S=10; O0Ocs=-1; O0Amp=0.4; O1On=1; O1Type=Wave; "
     "O1Form=QZ\\Sin; O1Ocs=-1; O1Amp=0.3; @bassAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=28; F0Kt=64; F0LR=0.45; "
     "F0LG=1.8; LF0F=Triangle; LF0TT=1; LF0RAT=1/8; LF0AT=0.00625; MM0SRC=LFO0; MM0AMT1=24; MM0DST1=F0-FREQ; "
     "S0O=1; S0S=TanH; S0D=0.3; S0M=0.5; VA=0.594"},
    {kKelvane, "keys", "Velvet PM Keys",
     "O0Type=Wave; O0Form=QZ\\Tri; O0Amp=0.4; O1On=1; O1Type=Wave; O1Form=QZ\\Sin; O1Ocs=-1; O1Amp=0.15; "
     "@keysAmp; F0O=1; F0T=PMDelay; F0Kt=127; F0PDF=0; F0PDM=4; @pluckFilter; EG1DT1=0.5; EG1S=0.1; "
     "MM0SRC=EG1; MM0AMT1=14; MM0DST1=F0-RES; MM1SRC=VEL; MM1AMT1=8; MM1DST1=F0-RES; @chorus; @echo; @room; "
     "VA=0.601"},
    {kKelvane, "pluck", "Pulse Into String Pluck",
     "O0Type=Analog; O0A-T=PWM; O0A-M=0.2; O0Amp=0.3; EG0AT=0.0016; EG0DT1=2.5; EG0DL1=0; EG0S=0; "
     "EG0RT1=0.5; EG1AT=0.0016; EG1DT1=0.03; EG1DL1=0; EG1S=0; EG1RT1=0.03; O0Amp=0; MM0SRC=EG1; MM0AMT1=60; "
     "MM0DST1=O0-AMP; F0O=1; F0T=String; F0Kt=127; F0S-F=12; F0S-Lp=0.6; F0S-Dmp=0.001; F0S-Fs=6; "
     "F0S-Pu=0.4; F0S-G=0.2; "
     "F0S-Ct=0.15; @dcBlock; @echo; @room; VA=0.375"},

    {kKelvane, "pad", "Frozen Organ Pad",
     "O0Type=Rompler; O0R-S=Brume Glass Organ\\glass organ.sfz; O0Amp=0.8; O1On=1; O1Type=Rompler; "
     "O1R-S=Brume Glass Organ\\glass organ.sfz; O1Ocs=-1; O1Det=-6; O1Amp=0.5; O1Pan=0.3; O0Pan=0.7; "
     "@padAmp; F0O=1; F0T=PMDelay; F0PDF=-34; F0PDM=0.1; F1O=1; F1T=Ladder; F1LT=2; F1LF=40; F1Kt=96; "
     "F1LR=0.3; LF100F=Sine; LF100TT=1; LF100RAT=4; MM0SRC=LFO100; MM0AMT1=16; MM0DST1=F1-FREQ; @wide; "
     "@hall; VA=1.05"},

    // ---- Foundry Analog: the analog oscillators, the ladder, glide and the sequencers.
    {kFoundry, "bass", "Ladder Mono Bass",
     "PC=MONO; O0Type=Analog; O0A-T=DBLSAW; O0A-M=0; O0Amp=0.4; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.5; "
     "O1Ocs=-1; O1Amp=0.3; @bassAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=12; F0Kt=64; F0LR=0.4; F0LG=1.6; "
     "@pluckFilter; MM0SRC=EG1; MM0AMT1=44; MM0DST1=F0-FREQ; MM1SRC=VEL; MM1AMT1=12; MM1DST1=F0-FREQ; "
     "@dcBlock; VA=1.73"},
    {kFoundry, "bass", "Acid Glide Bass",
     "PC=LEGATO; Kbd0On=1; Kbd0M=C.TIME; Kbd0G=0.07; O0Type=Analog; O0A-T=DBLSAW; O0A-M=0; O0Amp=0.45; "
     "@bassAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=20; F0Kt=64; F0LR=0.7; F0LG=2.2; EG1AT=0.0016; "
     "EG1DT1=0.12; EG1DL1=0; EG1S=0; EG1RT1=0.1; MM0SRC=EG1; MM0AMT1=52; MM0DST1=F0-FREQ; S0O=1; S0S=TanH; "
     "S0D=0.5; S0M=0.7; @slap; @dcBlock; VA=0.809"},
    {kFoundry, "bass", "Sub Pulse Bass",
     "PC=MONO; O0Type=Analog; O0A-T=PWM; O0A-M=0.5; O0Amp=0.35; O1On=1; O1Type=Wave; O1Form=QZ\\Sin; "
     "O1Ocs=-1; O1Amp=0.45; @bassAmp; F0O=1; F0T=Std; F0ST=Low Pass; F0SF=40; F0Kt=64; F0SR=0.2; "
     "@pluckFilter; MM0SRC=EG1; MM0AMT1=24; MM0DST1=F0-FREQ; VA=0.706"},
    {kFoundry, "bass", "Reese Unison Bass",
     "PC=MONO; O0Type=Wave; O0Form=QZ\\Saw; O0S-C=5; O0S-S=22; O0S-W=0.5; O0Amp=0.35; O0Ocs=-1; @bassAmp; "
     "F0O=1; F0T=Ladder; F0LT=4; F0LF=20; F0Kt=80; F0LR=0.3; F0LG=1.4; LF100F=Sine; LF100TT=1; LF100RAT=1/2; "
     "MM0SRC=LFO100; MM0AMT1=12; MM0DST1=F0-FREQ; S0O=1; S0S=Soft; S0D=0.4; S0M=0.8; VA=0.73"},
    {kFoundry, "bass", "Folded Sine Bass",
     "PC=MONO; O0Type=Wave; O0Form=QZ\\Sin; O0Amp=0.45; @bassAmp; S0O=1; S0S=Sine; S0D=0.2; S0M=1; "
     "@pluckFilter; EG1S=0.2; MM0SRC=EG1; MM0AMT1=50; MM0DST1=S0-DRV; F1O=1; F1T=Ladder; F1LT=2; F1LF=60; "
     "F1Kt=64; F1LR=0.1; VA=1.81"},
    {kFoundry, "bass", "Poly Pluck Bass",
     "O0Type=Analog; O0A-T=DBLSAW; O0A-M=0.1; O0Amp=0.4; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.3; "
     "O1Ocs=-1; O1Amp=0.2; @pluckAmp; F0O=1; F0T=Std; F0ST=Low Pass; F0SF=20; F0Kt=96; F0SR=0.55; "
     "@pluckFilter; MM0SRC=EG1; MM0AMT1=48; MM0DST1=F0-FREQ; @dcBlock; VA=0.265"},

    {kFoundry, "keys", "Detuned Poly Keys",
     "O0Type=Analog; O0A-T=DBLSAW; O0A-M=0.2; O0Amp=0.3; O1On=1; O1Type=Analog; O1A-T=DBLSAW; O1A-M=0.5; "
     "O1Det=7; O1Amp=0.3; @keysAmp; F0O=1; F0T=Std; F0ST=Low Pass; F0SF=30; F0Kt=100; F0SR=0.2; "
     "@pluckFilter; EG1DT2=2; EG1S=0.2; MM0SRC=EG1; MM0AMT1=30; MM0DST1=F0-FREQ; MM1SRC=VEL; MM1AMT1=16; "
     "MM1DST1=F0-FREQ; @chorus; @room; @dcBlock; VA=0.798"},
    {kFoundry, "keys", "Phaser Clav",
     "O0Type=Analog; O0A-T=PWM; O0A-M=0.15; O0Amp=0.4; @keysAmp; EG0DT1=0.3; EG0S=0.1; F0O=1; F0T=Std; "
     "F0ST=High Pass; F0SF=12; F0Kt=127; F0SR=0.3; F1O=1; F1T=Std; F1ST=Low Pass; F1SF=40; F1Kt=127; "
     "F1SR=0.4; @pluckFilter; MM0SRC=EG1; MM0AMT1=30; MM0DST1=F1-FREQ; PhsOn=1; PhsS=8; PhsP=1.5; "
     "PhsFb=0.5; PhsM=0.5; @room; VA=0.656"},

    {kFoundry, "lead", "Square Glide Lead",
     "PC=LEGATO; Kbd0On=1; Kbd0M=EXP; Kbd0G=0.1; O0Type=Wave; O0Form=QZ\\Square; O0Amp=0.35; O1On=1; "
     "O1Type=Wave; O1Form=QZ\\Square; O1Det=10; O1Amp=0.2; @leadAmp; F0O=1; F0T=Std; F0ST=Low Pass; F0SF=40; "
     "F0Kt=100; F0SR=0.3; @vibrato; @echo; @room; VA=0.919"},
    {kFoundry, "lead", "Screaming Ladder Lead",
     "PC=MONO; @superSaw; O0S-C=5; O0Amp=0.3; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.4; O1Amp=0.2; "
     "@leadAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=26; F0Kt=100; F0LR=0.75; F0LG=2; @pluckFilter; EG1S=0.4; "
     "MM0SRC=EG1; MM0AMT1=24; MM0DST1=F0-FREQ; MM1SRC=MODW; MM1AMT1=24; MM1DST1=F0-FREQ; S0O=1; S0S=Hard; "
     "S0D=0.4; S0M=0.5; @vibrato; @echo; @room; @dcBlock; VA=0.4"},
    {kFoundry, "lead", "Distorted Fifth Lead",
     "PC=MONO; O0Type=Analog; O0A-T=DBLSAW; O0A-M=0.1; O0Amp=0.3; O1On=1; O1Type=Analog; O1A-T=DBLSAW; "
     "O1Semi=7; O1Det=3; O1Amp=0.22; @leadAmp; F0O=1; F0T=Ladder; F0LT=3; F0LF=34; F0Kt=96; F0LR=0.3; "
     "DstOn=1; DstM=0.8; PhsOn=1; PhsP=3; PhsFb=0.3; PhsM=0.4; LimOn=1; LimT=0.6; @echo; @room; @dcBlock; "
     "VA=1.27"},
    {kFoundry, "lead", "Vibrato Sine Lead",
     "PC=LEGATO; Kbd0On=1; Kbd0G=0.05; O0Type=Wave; O0Form=QZ\\Sin; O0Amp=0.45; O1On=1; O1Type=Wave; "
     "O1Form=QZ\\Tri; O1Ocs=1; O1Amp=0.12; @leadAmp; @vibrato; MM5AMT1=0.4; MM5AMT2=0.4; @echo; @hall; "
     "VA=0.628"},

    {kFoundry, "pluck", "Analog Pluck",
     "O0Type=Analog; O0A-T=DBLSAW; O0A-M=0.3; O0Amp=0.35; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.25; "
     "O1Det=6; O1Amp=0.25; @pluckAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=14; F0Kt=100; F0LR=0.3; F0LG=1.4; "
     "@pluckFilter; MM0SRC=EG1; MM0AMT1=50; MM0DST1=F0-FREQ; @echo; @room; @dcBlock; VA=0.73"},
    {kFoundry, "pluck", "Resonant Ladder Pluck",
     "O0Type=Wave; O0Form=QZ\\Saw; O0S-C=2; O0Amp=0.35; @pluckAmp; EG0DT1=0.15; F0O=1; F0T=Ladder; F0LT=2; "
     "F0LF=10; F0Kt=110; F0LR=0.85; F0LG=2.2; @pluckFilter; EG1DT1=0.1; MM0SRC=EG1; MM0AMT1=60; "
     "MM0DST1=F0-FREQ; @slap; @room; VA=0.45"},

    {kFoundry, "sequence", "Seq Ladder Bassline",
     "PC=MONO; O0Type=Analog; O0A-T=DBLSAW; O0A-M=0; O0Amp=0.4; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.5; "
     "O1Ocs=-1; O1Amp=0.25; @bassAmp; F0O=1; F0T=Ladder; F0LT=4; F0LF=14; F0Kt=64; F0LR=0.7; F0LG=2; "
     "SQ0TT=1; AQ0RAT=1/16; SQ00=1; SQ01=0.3; SQ02=0; SQ03=0.6; SQ04=0.2; SQ05=1; SQ06=0; SQ07=0.4; "
     "SQ08=0.9; SQ09=0; SQ0A=0.5; SQ0B=0.2; SQ0C=1; SQ0D=0.3; SQ0E=0.7; SQ0F=0; MM0SRC=SEQ0; MM0AMT1=42; "
     "MM0DST1=F0-FREQ; @dcBlock; VA=1.41"},
    // Key step: each key of a chord starts its sequence one step further, so chords cascade.
    {kFoundry, "sequence", "Seq Pitch Cascade",
     "O0Type=Wave; O0Form=QZ\\Tri; O0Amp=0.35; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.3; O1Amp=0.15; "
     "@keysAmp; F0O=1; F0T=Std; F0ST=Low Pass; F0SF=40; F0Kt=100; F0SR=0.3; SQ0TT=1; AQ0RAT=1/16; SQ0KS=1; "
     "SQ00=0; SQ01=0.5833; SQ02=1; SQ03=0.5833; SQ04=0.25; SQ05=0.5833; SQ06=0.8333; SQ07=0.5833; SQ08=0; "
     "SQ09=0.4167; SQ0A=0.5833; SQ0B=1; SQ0C=0.8333; SQ0D=0.5833; SQ0E=0.4167; SQ0F=0.1667; MM0SRC=SEQ0; "
     "MM0AMT1=12; MM0DST1=O0-PITCH; MM0AMT2=12; MM0DST2=O1-PITCH; @echo; @room; VA=0.429"},
    {kFoundry, "sequence", "Seq PWM Pulse",
     "O0Type=Analog; O0A-T=PWM; O0A-M=0.5; O0Amp=0.35; O1On=1; O1Type=Analog; O1A-T=PWM; O1A-M=0.5; "
     "O1Ocs=1; O1Amp=0.12; @padAmp; EG0AT=0.02; F0O=1; F0T=Ladder; F0LT=2; F0LF=30; F0Kt=96; F0LR=0.5; "
     "F0LG=1.4; SQ100TT=1; AQ100RAT=1/8; SQ1000=0.9; SQ1001=-0.6; SQ1002=0.3; SQ1003=-0.9; SQ1004=0.6; "
     "SQ1005=-0.2; SQ1006=0.8; SQ1007=-0.5; SQ100LE=7; SQ100LAG=0.3; MM0SRC=SEQ100; MM0AMT1=40; "
     "MM0DST1=O0-MORPH; MM0AMT2=16; MM0DST2=F0-FREQ; @chorus; @echo; @room; VA=0.555"},

    // ---- Glasswork Strings: the string model, the string resonator, phase modulation and bells.
    {kGlass, "arps", "Music Box Down Arp",
     "@arp; ARMIND=down; ARPRAT=1/16; ARPOCT=2; O0Type=Wave; O0Form=QZ\\Sin; O0Ocs=1; O0Amp=0.35; O1On=1; "
     "O1Type=Wave; O1Form=QZ\\Sin; O1Ocs=2; O1Semi=7; O1Amp=0.08; @pluckAmp; EG0DT1=0.4; EG0DT2=2; "
     "@echo; @hall; VA=0.6"},
    {kGlass, "arps", "Harp Up Arp",
     "@arp; ARMIND=up; ARPRAT=1/16; ARPOCT=3; O0Type=String; O0S-Lp=0.75; O0S-Dmp=0; O0S-Pu=0.25; "
     "O0S-Fs=5; O0Amp=0.4; @pluckAmp; EG0DT2=3; EG0RT1=0.6; @echo; @hall; VA=0.6"},

    {kGlass, "fx", "Bit Crushed Wind",
     "O0Type=Noise; O0N-S=1; O0Amp=1; @padAmp; F0O=1; F0T=Std; F0ST=Band Pass; F0SF=70; F0SR=0.5; F0SG=4; "
     "LF100F=Random Smooth; LF100TT=1; LF100RAT=1/2; MM0SRC=LFO100; MM0AMT1=24; MM0DST1=F0-FREQ; S0O=1; "
     "S0S=Bit; S0D=0.6; S0M=0.7; S1O=1; S1S=Rate; S1D=0.9; S1M=0.5; @echo; @hall; VA=0.13"},
    {kGlass, "fx", "Dripping Delay Space",
     "O0Type=Wave; O0Form=QZ\\Sin; O0Ocs=1; O0Amp=0.4; EG0AT=0.0016; EG0DT1=0.08; EG0DL1=0.2; EG0DT2=0.4; "
     "EG0S=0; EG0RT1=0.2; EG1AT=0.0016; EG1DT1=0.05; EG1DL1=0; EG1S=0; EG1RT1=0.05; MM0SRC=EG1; MM0AMT1=12; "
     "MM0DST1=O0-PITCH; LF100F=Random Step; LF100TT=1; LF100RAT=1/16; MM1SRC=LFO100; MM1AMT1=12; "
     "MM1DST1=O0-PITCH; MM1AMT2=40; MM1DST2=O0-PAN; DlyOn=1; DlyM=SX; DlyTT=1; DlySRL=1/8 .; DlySRR=1/4 .; "
     "DlyFB=0.5; DlyMx=0.6; DlyMKD=0.5; DlyMKU=0.7; DlyLP=0.4; DlyHP=0.15; @hall; VA=0.396"},

    {kGlass, "keys", "Rotary Glass Organ",
     "O0Type=Rompler; O0R-S=Brume Glass Organ\\glass organ.sfz; O0Amp=0.45; @organAmp; S0O=1; S0S=Soft; "
     "S0D=0.35; S0M=0.6; LF100F=Sine; LF100PRD=0.16; MM0SRC=LFO100; MM0AMT1=35; MM0DST1=O0-PAN; "
     "MM0AMT2=8; MM0DST2=O0-AMP; PhsOn=1; PhsP=0.16; PhsFb=0.2; PhsM=0.35; @room; @dcBlock; VA=0.254"},
    {kGlass, "pluck", "Ogg Harp Sympathetic Strings",
     "O0Type=Rompler; O0R-S=Brume Ogg Harp\\ogg harp.sfz; O0Amp=0.5; @pluckAmp; EG0DT1=1; EG0DL1=0.5; "
     "EG0DT2=4; EG0RT1=1; F0O=1; F0T=String; F0Kt=127; F0S-F=12; F0S-Lp=0.85; F0S-Dmp=0.0005; F0S-Fs=7; "
     "F0S-Pu=0.35; F0S-Mx=0.35; F0S-G=0.5; @dcBlock; @echo; @hall; VA=0.553"},
    {kGlass, "keys", "Plucked String Piano",
     "O0Type=String; O0S-Lp=0.55; O0S-Dmp=0.0005; O0S-Pu=0.12; O0S-Fs=3; O0S-Ct=0.05; O0Amp=0.4; "
     "O1On=1; O1Type=Wave; O1Form=QZ\\Sin; O1Amp=0.12; @keysAmp; EG0DT2=4; @room; VA=0.349"},
    {kGlass, "keys", "Electric Tine Keys",
     "O0Type=Wave; O0Form=QZ\\Sin; O0Amp=0.45; @keysAmp; F0O=1; F0T=Osc; F0OT=PM; F0Kt=127; F0OF=12; "
     "F0OMx=0; @pluckFilter; EG1DT1=0.3; EG1S=0.1; MM0SRC=EG1; MM0AMT1=40; MM0DST1=F0-MIX; MM1SRC=VEL; "
     "MM1AMT1=16; MM1DST1=F0-MIX; LF100F=Sine; LF100PRD=0.25; MM2SRC=LFO100; MM2AMT1=30; MM2DST1=O0-PAN; "
     "@chorus; @room; VA=0.259"},
    {kGlass, "keys", "Sine Drawbar Organ",
     "O0Type=Wave; O0Form=QZ\\Sin; O0Amp=0.3; O1On=1; O1Type=Wave; O1Form=QZ\\Sin; O1Ocs=1; O1Amp=0.2; "
     "O2On=1; O2Type=Wave; O2Form=QZ\\Sin; O2Ocs=1; O2Semi=7; O2Amp=0.12; O3On=1; O3Type=Wave; "
     "O3Form=QZ\\Sin; O3Ocs=-1; O3Amp=0.2; @organAmp; S0O=1; S0S=Soft; S0D=0.25; S0M=0.5; PhsOn=1; PhsP=0.7; "
     "PhsM=0.35; @room; VA=0.153"},
    {kGlass, "keys", "Ring Bell Keys",
     "O0Type=Wave; O0Form=QZ\\Sin; O0Amp=0.4; O1On=1; O1Type=Wave; O1Form=QZ\\Sin; O1Ocs=2; O1Amp=0.1; "
     "@keysAmp; EG0S=0; EG0DT2=2.5; F0O=1; F0T=Osc; F0OT=RM; F0Kt=127; F0OF=31.2; F0OMx=0.35; "
     "@pluckFilter; EG1DT1=0.6; MM0SRC=EG1; MM0AMT1=30; MM0DST1=F0-MIX; @chorus; @hall; VA=0.711"},

    {kGlass, "pad", "Bowed String Pad",
     "O0Type=Wave; O0Form=QZ\\Saw; O0S-C=3; O0S-S=5; O0Amp=0.12; O1On=1; O1Type=Noise; O1Amp=0.05; "
     "@padAmp; F0O=1; F0T=String; F0Kt=127; F0S-F=0; F0S-Lp=0.7; F0S-Dmp=0.01; F0S-Fs=8; F0S-Ct=0.2; "
     "F0S-Pu=0.15; F0S-Mx=0.8; F0S-G=0.6; F1O=1; F1T=Std; F1ST=Low Pass; F1SF=40; F1Kt=96; LF0F=Sine; "
     "LF0PRD=0.2; LF0AT=1.2; MM0SRC=LFO0; MM0AMT1=0.15; MM0DST1=O0-PITCH; @wide; @hall; VA=0.0793"},
    {kGlass, "pad", "Hollow Comb Pad",
     "O0Type=Noise; O0N-S=1; O0Amp=0.3; O1On=1; O1Type=Wave; O1Form=QZ\\Tri; O1Amp=0.1; @padAmp; F0O=1; "
     "F0T=Delay; F0DT=DLYFB; F0Kt=127; F0DF=0; F0DR=0.93; F0DMx=1; F0DG=0.5; F1O=1; F1T=Std; "
     "F1ST=Low Pass; F1SF=44; F1Kt=96; F1SR=0.2; LF100F=Sine; LF100TT=1; LF100RAT=2; MM0SRC=LFO100; "
     "MM0AMT1=0.3; MM0DST1=F0-RES; @wide; @hall; VA=0.35"},
    {kGlass, "pad", "Formant Choir Pad",
     "VC=PAR; O0Type=Wave; O0Form=QZ\\Saw; O0S-C=4; O0S-S=10; O0Amp=0.3; O1On=1; O1STG=C; O1Type=Wave; "
     "O1Form=QZ\\Saw; O1S-C=4; O1S-S=12; O1Amp=0.3; @padAmp; F0O=1; F0T=Std; F0ST=Band Pass; F0SF=74; "
     "F0SR=0.6; F0SG=2; F1O=1; F1T=Std; F1ST=Band Pass; F1SF=86; F1SR=0.6; F1SG=2; LF100F=Triangle; "
     "LF100TT=1; LF100RAT=2; MM0SRC=LFO100; MM0AMT1=5; MM0DST1=F0-FREQ; MM0AMT2=-6; MM0DST2=F1-FREQ; "
     "@vibrato; @wide; @hall; VA=0.111"},
    {kGlass, "pad", "Warm Triangle Pad",
     "O0Type=Wave; O0Form=QZ\\Tri; O0S-C=4; O0S-S=12; O0S-W=1; O0Amp=0.35; O1On=1; O1Type=Wave; "
     "O1Form=QZ\\Sin; O1Ocs=-1; O1Amp=0.2; @padAmp; EqLSOn=1; EqLSF=200; EqLSA=0.6; EqHSOn=1; EqHSF=6000; "
     "EqHSA=0.4; @chorus; @hall; VA=0.225"},

    {kGlass, "pluck", "Nylon String Pluck",
     "O0Type=String; O0S-Lp=0.5; O0S-Dmp=0.001; O0S-Pu=0.2; O0S-Fs=2; O0Amp=0.45; @pluckAmp; EG0DT2=3; "
     "EG0RT1=0.4; @room; VA=0.362"},
    {kGlass, "pluck", "Harp String Resonator",
     "O0Type=Noise; O0N-S=1; O0Amp=0.4; EG0AT=0.0016; EG0DT1=3; EG0DL1=0; EG0S=0; EG0RT1=0.6; "
     "EG1AT=0.0016; EG1DT1=0.02; EG1DL1=0; EG1S=0; EG1RT1=0.02; MM0SRC=EG1; MM0AMT1=100; MM0DST1=O0-AMP; "
     "O0Amp=0; F0O=1; F0T=String; F0Kt=127; F0S-F=0; F0S-Lp=0.8; F0S-Dmp=0.0005; F0S-Fs=4; F0S-Pu=0.3; "
     "F0S-G=1; @echo; @hall; VA=0.298"},
    {kGlass, "pluck", "Koto Pluck",
     "O0Type=String; O0S-Lp=0.8; O0S-Dmp=0.002; O0S-Pu=0.08; O0S-Fs=14; O0S-Ct=0.3; O0Amp=0.45; "
     "@pluckAmp; EG0DT2=2; EqPeqOn=1; EqPeqF=2500; EqPeqA=0.65; @slap; @room; VA=0.371"},
    {kGlass, "pluck", "Glass Pluck Delay",
     "O0Type=Wave; O0Form=QZ\\Tri; O0Amp=0.35; O1On=1; O1Type=Wave; O1Form=QZ\\Sin; O1Ocs=2; O1Amp=0.1; "
     "@pluckAmp; EG0DT1=0.15; F0O=1; F0T=PMDelay; F0Kt=127; F0PDF=19; F0PDM=12; @pluckFilter; MM0SRC=EG1; "
     "MM0AMT1=50; MM0DST1=F0-RES; @echo; DlyFB=0.45; @hall; VA=0.652"},
};

// Strips only spaces, tabs and newlines, and only at the two ends. Carriage returns and inner
// spaces stay, so "DlySRL=1/8 ." keeps the value "1/8 .". Worked example: " a=b \n" gives first 1
// and last 3, so substr(1, 3) yields "a=b".
std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\n");
    // An empty or all-blank item returns here as an empty string, which expandInto then skips.
    // Going on would leave last at npos and make the length calculation wrap around.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\n");
    // The length is inclusive of both ends, so first == last keeps one character.
    return std::string(text.substr(first, last - first + 1));
}

// Appends the pairs to *out in the order they appear, with each expanded reference placed exactly
// where it was written. depth counts how many references enclose this call; the top-level call
// passes 0.
void expandInto(const char* settings, std::vector<std::pair<std::string, std::string>>* out, int depth) {
    std::string_view rest(settings);
    while (!rest.empty()) {
        // find returns npos for the last item. min clamps it to the size, so substr takes the rest
        // of the string.
        const size_t cut = std::min(rest.find(';'), rest.size());
        const std::string item = trimmed(rest.substr(0, cut));
        // Skips the item and its semicolon. Worked example: for "a=1;b=2", cut is 3 and 4
        // characters go, leaving "b=2". There cut becomes 3 (clamped) and min(4, 3) removes
        // exactly the rest, which ends the loop.
        rest.remove_prefix(std::min(cut + 1, rest.size()));
        // Empty items come from ";;", "; ;" or a trailing semicolon, and they add no pair.
        if (item.empty()) continue;
        // The "@" test comes before the "=" split. So "@x=1" is looked up as the name "x=1", finds
        // nothing, and is kept whole as a name with an empty value.
        if (item[0] == '@') {
            const SharedSetting* found = nullptr;
            // Compares the item from its second character onward with each shared name. If several
            // names matched, the last one would win.
            for (const SharedSetting& s : kShared)
                if (item.compare(1, std::string::npos, s.name) == 0) found = &s;
            // A reference is expanded only while depth is below 4, so references nested four deep
            // still expand and a fifth level does not. An unexpanded reference, or one with no
            // match, is kept as a pair of the "@" item and an empty value. This cap keeps
            // recursion bounded even if a shared string referred to itself.
            if (found && depth < 4)
                expandInto(found->settings, out, depth + 1);
            else
                out->emplace_back(item, std::string());
            // Goes straight to the next item, so a reference is never split at an "=".
            continue;
        }
        // The split is at the first "=" only, so "a=b=c" gives the name "a" and the value "b=c".
        // Both sides are trimmed again, so "F0T = Std" and "F0T=Std" give the same pair.
        const size_t equals = item.find('=');
        // An item without "=" becomes a name with an empty value. That pair looks the same as the
        // one "name=" produces.
        if (equals == std::string::npos)
            out->emplace_back(item, std::string());
        else
            out->emplace_back(trimmed(std::string_view(item).substr(0, equals)),
                              trimmed(std::string_view(item).substr(equals + 1)));
    }
}

} // namespace

// The span covers a constant array with static storage, so it stays valid for the whole run.
// Entries come in table order, grouped by bank.
std::span<const LibraryProgram> libraryPrograms() {
    return kPrograms;
}

// Starts from an empty vector on every call, so earlier results never leak in. Worked example:
// "@chorus; VA=0.5" gives ("ChFOn","1"), ("ChFM","0.3") and ("VA","0.5").
std::vector<std::pair<std::string, std::string>> expandSettings(const char* settings) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Depth 0 marks the top level, which allows the full four levels of nested references.
    expandInto(settings, &pairs, 0);
    return pairs;
}
