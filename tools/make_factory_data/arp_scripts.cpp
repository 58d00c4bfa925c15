/*
 * Holds the factory arpeggiator scripts as constant text and writes each one to its own file.
 * writeArpScripts walks the table in order, overwrites or creates each file, and stops at the
 * first file it cannot write, printing its path to stderr. Files written before a failure stay on
 * disk. On success it prints the number of scripts to stdout.
 */
#include "arp_scripts.h"

#include <cstdio>
#include <fstream>

namespace {

// One factory script: the file name is joined to the target folder, and the text is written into
// that file unchanged.
struct ArpScript {
    // A bare file name, spaces included; it is joined to the folder as is, so two entries with the
    // same name would leave only the later text on disk.
    const char* file;
    // Script source whose lines each end in "\n". Worked example from "random chord": the seed
    // starts at 7, so the first step gives 7 * 37 + 11 = 270 and 270 mod 251 = 19; with three
    // distinct held notes k = 19 mod 3 = 1, so the walk moves up one note from the lowest and
    // plays the middle note.
    const char* text;
};

// Each script plays the held notes through the registers of its own; the built-in "up" and "down"
// need no file. The machine runs at most 100 instructions per step, which every loop here stays well
// inside for chords of up to a dozen notes.
constexpr ArpScript kArpScripts[] = {
    {"up-down.txt",
     "// up-down: from the lowest held note to the highest and back down again; the top and the bottom\n"
     "// notes sound once per round\n"
     "set $vel .5\n"
     "lo $n\n"
     "@rise\n"
     "on $n $vel\n"
     "wait 1\n"
     "off $n\n"
     "set $top $n\n"
     "up $n\n"
     "valid $n @rise\n"
     "// back down from just below the top, stopping above the lowest note\n"
     "set $n $top\n"
     "down $n\n"
     "@fall\n"
     "set $next $n\n"
     "down $next\n"
     "invalid $next @end\n"
     "on $n $vel\n"
     "wait 1\n"
     "off $n\n"
     "set $n $next\n"
     "goto @fall\n"
     "@end\n"},
    {"random chord.txt",
     "// random chord: every step plays one of the held notes, chosen at random by a small generator\n"
     "// kept in the registers: seed = (seed * 37 + 11) mod 251\n"
     "set $vel .5\n"
     "set $one 1\n"
     "set $mul 37\n"
     "set $add 11\n"
     "set $range 251\n"
     "set $seed 7\n"
     "@step\n"
     "// count the distinct held notes\n"
     "set $count 0\n"
     "lo $n\n"
     "@count\n"
     "add $count $one\n"
     "up $n\n"
     "valid $n @count\n"
     "// the next random number, and a note index below the count from it\n"
     "mul $seed $mul\n"
     "add $seed $add\n"
     "mod $seed $range\n"
     "set $k $seed\n"
     "mod $k $count\n"
     "// walk up k notes from the lowest ($zero is never written, so it stays 0)\n"
     "lo $n\n"
     "@walk\n"
     "le $k $zero @play\n"
     "up $n\n"
     "sub $k $one\n"
     "goto @walk\n"
     "@play\n"
     "on $n $vel\n"
     "wait 1\n"
     "off $n\n"
     "goto @step\n"},
    {"octave bounce.txt",
     "// octave bounce: each held note from the lowest up, answered softer an octave higher\n"
     "set $vel .55\n"
     "set $echo .4\n"
     "lo $n\n"
     "@loop\n"
     "on $n $vel\n"
     "wait 1\n"
     "off $n\n"
     "on $n $echo 12\n"
     "wait 1\n"
     "off $n 12\n"
     "up $n\n"
     "valid $n @loop\n"},
    {"rhythmic gate.txt",
     "// rhythmic gate: the four lowest held notes struck together on a figure of four ticks:\n"
     "// long, short, short, long, then a rest (the step counter $h runs 0..4)\n"
     "set $vel .5\n"
     "set $one 1\n"
     "set $three 3\n"
     "set $four 4\n"
     "set $five 5\n"
     "set $long .5\n"
     "set $short .25\n"
     "@hit\n"
     "eq $h $four @rest\n"
     "lo $a\n"
     "set $b $a\n"
     "up $b\n"
     "set $c $b\n"
     "up $c\n"
     "set $d $c\n"
     "up $d\n"
     "set $gate $short\n"
     "eq $h $zero @long\n"
     "ne $h $three @strike\n"
     "@long\n"
     "set $gate $long\n"
     "@strike\n"
     "on $a $vel\n"
     "on $b $vel\n"
     "on $c $vel\n"
     "on $d $vel\n"
     "wait $gate\n"
     "off $a\n"
     "off $b\n"
     "off $c\n"
     "off $d\n"
     "wait $gate\n"
     "goto @next\n"
     "@rest\n"
     "wait 1\n"
     "@next\n"
     "add $h $one\n"
     "mod $h $five\n"
     "goto @hit\n"},
};

} // namespace

// Needs arpsFolder to exist already, because no folder is created here.
bool writeArpScripts(const std::filesystem::path& arpsFolder) {
    for (const ArpScript& script : kArpScripts) {
        const std::filesystem::path file = arpsFolder / script.file;
        // Truncation replaces any older script of the same name. Binary mode writes each "\n" as a
        // single byte on every platform.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Checks three things in turn: the open, the write and the flush. The flush brings a
        // failed write to light here, because the stream's destructor closes the file without
        // reporting errors.
        if (!out || !(out << script.text) || !out.flush()) {
            std::fprintf(stderr, "make_factory_data: cannot write '%s'\n", file.string().c_str());
            return false;
        }
    }
    // std::size counts the table's entries at compile time. %zu matches the size_t it returns.
    std::printf("make_factory_data: %zu arpeggiator scripts written\n", std::size(kArpScripts));
    return true;
}
