// MIDI input of the engine: note handling by play mode, the held-note list, the sustain pedal, the
// hard-wired and learnable controllers, voice choice and stealing, the released-voice limit and the
// chord retune.
#include <algorithm>

#include "core/numeric.h"
#include "engine/chord_retune.h"
#include "engine/modulators/controller_list.h"
#include "engine/synth_engine.h"

namespace {

// Controller source slots.
constexpr int sourcePitchBend = 0;
constexpr int sourceModWheel = 1;
constexpr int sourcePressure = 2;
constexpr int sourceLearned = 3; // learned controllers A..D: 3..6

constexpr int learnSlots = 4;
constexpr int maxNote = 127;
// The level the peak followers are raised to by a note, so the silence shortcut cannot take the block
// that follows it.
constexpr float notePeak = 0.002f;
// Velocity of the move back to a still-held key when the sounding key of a legato line goes up.
constexpr float legatoReturnVelocity = 0.1f;

} // namespace

void SynthEngine::midiEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    const int d1 = data1 & 0x7F;
    const int d2 = data2 & 0x7F;
    switch (status & 0xF0) {
    case 0x80: noteOff(d1); break;
    case 0x90:
        if (d2 > 0)
            noteOn(d1, d2);
        else
            noteOff(d1);
        break;
    case 0xB0: controlChange(d1, d2); break;
    case 0xD0: controllers[sourcePressure].setMsb(d1); break;
    case 0xE0: controllers[sourcePitchBend].setPitchBend(d1, d2); break;
    default: break;
    }
}

void SynthEngine::controlChange(int controller, int value) {
    if (controller == 123 || controller == 126) {
        // All notes off and mono operation: silence at once, without release phases.
        for (int i = 0; i < voiceHighWater && i < voiceCount; ++i) voices[i].state = Voice::stateFree;
        heldCount = 0;
        peakL = peakR = 0.0f;
    } else if (controller == 64) {
        if (value < 64) {
            sustain = 0;
            for (int i = 0; i < voiceHighWater && i < voiceCount; ++i)
                if (voices[i].state == Voice::stateOn && voices[i].note == Voice::parkedNote)
                    voices[i].release();
        } else {
            sustain = 1;
        }
    } else if (controller == 1) {
        controllers[sourceModWheel].setMsb(value);
    } else if (controller == 33) {
        controllers[sourceModWheel].setLsb(value);
    }

    const int high = midiControllerHighIndex(static_cast<unsigned>(controller));
    const int low = midiControllerLowIndex(static_cast<unsigned>(controller));

    // A pending learn takes whatever controller comes next; the editor may have asked again meanwhile,
    // so only the request that was read is cleared.
    int32_t pending = learnPending.load(std::memory_order_acquire);
    if (pending != -1) {
        if (pending >= 0 && pending < learnSlots) {
            const int index = high >= 0 ? high : low;
            if (index >= 0) learned[pending] = static_cast<float>(index);
        }
        learnPending.compare_exchange_strong(pending, -1, std::memory_order_acq_rel);
        return;
    }

    for (int k = 0; k < learnSlots; ++k) {
        const int32_t slot = roundHalfUp(learned[k]);
        if (high >= 0 && high == slot) controllers[sourceLearned + k].setMsb(value);
        if (low >= 0 && low == slot) controllers[sourceLearned + k].setLsb(value);
    }
}

void SynthEngine::appendHeld(int note) {
    if (heldCount >= 0 && heldCount < heldNoteCapacity) held[heldCount++] = static_cast<int8_t>(note);
}

int SynthEngine::findHeld(int note) const {
    for (int i = 0; i < heldCount && i < heldNoteCapacity; ++i)
        if (held[i] == note) return i;
    return -1;
}

void SynthEngine::removeHeld(int index) {
    const int count = std::min<int>(heldCount, heldNoteCapacity);
    if (index < 0 || index >= count) return;
    for (int i = index; i + 1 < count; ++i) held[i] = held[i + 1];
    heldCount = count - 1;
}

void SynthEngine::noteOn(int note, int velocity) {
    if (velocity < 1 || note < 0 || note > maxNote) return;
    // A full held-note list drops the note entirely: no entry, no voice.
    if (heldCount >= heldNoteCapacity) return;

    if (heldCount < 1) {
        for (ControllerSource& c : controllers) c.jumpToTarget();
        for (int k = 0; k < 4; ++k) globalLfos[k].restart(globalLfoParams[k], *this);
        globalSeq.restart(globalSeqParams, *this);
    } else {
        for (int k = 0; k < 4; ++k)
            if (globalLfoParams[k].phaseTrig > 0.5f) globalLfos[k].restart(globalLfoParams[k], *this);
        if (globalSeqParams.keyStep > 0.5f) globalSeq.restart(globalSeqParams, *this);
    }

    lastHeldIndex = std::max<int32_t>(heldCount, 0);
    appendHeld(note);
    peakL = peakR = notePeak;

    const float v = static_cast<float>(velocity) / 127.0f;
    const int8_t n = static_cast<int8_t>(note);
    switch (roundHalfUp(patch.playMode)) {
    case playModePoly: startPolyVoice(n, v); break;
    case playModeLegato: legatoNoteOn(n, v); break;
    case playModeMono: monoNoteOn(n, v); break;
    case playModeArp: arpNoteOn(n); break;
    default: break;
    }
}

void SynthEngine::noteOff(int note) {
    const int index = findHeld(note);
    if (index < 0) return;
    removeHeld(index);
    const int8_t n = static_cast<int8_t>(note);
    switch (roundHalfUp(patch.playMode)) {
    case playModePoly: releaseNote(n); break;
    case playModeLegato: legatoNoteOff(n); break;
    case playModeMono: monoNoteOff(n); break;
    case playModeArp: arpNoteOff(n); break;
    default: break;
    }
}

int SynthEngine::chooseVoice() const {
    const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
    for (int i = 0; i < mark; ++i)
        if (voices[i].state == Voice::stateFree) return i;
    if (mark < voiceCount) return mark;

    // Every slot is in use: steal the oldest killed voice, else the oldest released, else the oldest.
    // A later voice wins only with a strictly larger age, so ties go to the lower index.
    const auto oldest = [this](bool anyState, int32_t state) {
        int best = -1;
        for (int i = 0; i < voiceCount; ++i) {
            if (!anyState && voices[i].state != state) continue;
            if (best < 0 || voices[i].age > voices[best].age) best = i;
        }
        return best;
    };
    int i = oldest(false, Voice::stateKilled);
    if (i < 0) i = oldest(false, Voice::stateReleased);
    if (i < 0) i = oldest(true, 0);
    return i;
}

void SynthEngine::startPolyVoice(int8_t note, float velocity) {
    peakL = peakR = notePeak;
    limitReleasedVoices();
    const float key = static_cast<float>(note) * (1.0f / 127.0f);
    const int i = chooseVoice();
    // A stolen voice restarts on the spot, without a fade.
    voices[i].start(note, key, velocity, patch, false);
    voiceHighWater = std::max<int32_t>(voiceHighWater, i + 1);
    lastKey = key;
    retuneChord(velocity);
}

void SynthEngine::retuneChord(float velocity) {
    double pitches[voiceCount];
    Voice* sounding[voiceCount];
    int count = 0;
    for (Voice& v : voices) {
        if (v.state != Voice::stateOn) continue;
        pitches[count] = static_cast<double>(v.glide.currentPitch()) * 127.0 / 12.0; // octaves
        sounding[count++] = &v;
    }
    if (count < 2) return;
    if (count <= 3) chordRetune(justIntervalTable(), pitches, count, patch.chordRetuneStrength);
    // Every sounding voice re-aims its glide at its (retuned) key with the new note's velocity.
    for (int j = 0; j < count; ++j)
        sounding[j]->glide.noteOn(static_cast<float>(pitches[j] * 12.0 / 127.0), velocity, patch.keyboard,
                                  *sounding[j], true);
}

void SynthEngine::legatoNoteOn(int8_t note, float velocity) {
    const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
    for (int i = 0; i < mark; ++i) {
        Voice& v = voices[i];
        if (v.state != Voice::stateOn) continue;
        // The sounding voice moves to the new key; envelopes, LFOs, filters and sequencer keep running.
        v.glide.noteOn(static_cast<float>(note) / 127.0f, velocity, patch.keyboard, v, true);
        for (int k = 0; k < 4; ++k) v.oscillators[k].noteOn(patch.oscillators[k], false, note, velocity);
        v.note = note;
        return;
    }
    for (int i = 0; i < mark; ++i) {
        if (voices[i].state == Voice::stateReleased) {
            monoNoteOn(note, velocity);
            return;
        }
    }
    startPolyVoice(note, velocity);
}

void SynthEngine::monoNoteOn(int8_t note, float velocity) {
    const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
    for (int i = 0; i < mark; ++i) {
        if (voices[i].state == Voice::stateFree) continue;
        voices[i].start(note, static_cast<float>(note) / 127.0f, velocity, patch, true);
        return;
    }
    startPolyVoice(note, velocity);
}

void SynthEngine::arpNoteOn(int8_t note) {
    if (heldCount == 1) {
        // The first held key: the first step falls at the next segment start.
        arpCountdown = 0;
        arp.reset();
    }
    // Octave copies above note 127 are left out: they would not fit the list's signed bytes.
    const int32_t octaves = roundHalfUp(arpOctaves);
    for (int32_t i = 1; i < octaves; ++i) {
        const int copy = note + 12 * i;
        if (copy > maxNote || heldCount >= heldNoteCapacity) break;
        appendHeld(copy);
    }
    // Insertion sort, ascending: the list was sorted before this key and its copies were appended.
    const int count = std::min<int>(heldCount, heldNoteCapacity);
    for (int i = 1; i < count; ++i) {
        const int8_t x = held[i];
        int j = i;
        for (; j > 0 && held[j - 1] > x; --j) held[j] = held[j - 1];
        held[j] = x;
    }
}

void SynthEngine::releaseNote(int8_t note) {
    const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
    for (int i = 0; i < mark; ++i) {
        Voice& v = voices[i];
        if (v.note != note) continue;
        if (sustain)
            v.note = Voice::parkedNote; // until the pedal goes up
        else
            v.release();
    }
}

void SynthEngine::legatoNoteOff(int8_t note) {
    if (heldCount > 0)
        legatoNoteOn(held[heldCount - 1], legatoReturnVelocity);
    else
        releaseNote(note);
}

void SynthEngine::monoNoteOff(int8_t note) {
    legatoNoteOff(note);
}

void SynthEngine::arpNoteOff(int8_t note) {
    bool missing = false;
    const int32_t octaves = roundHalfUp(arpOctaves);
    for (int32_t i = 1; i < octaves; ++i) {
        const int copy = note + 12 * i;
        if (copy > maxNote) break; // never appended
        const int index = findHeld(copy);
        if (index < 0)
            missing = true;
        else
            removeHeld(index);
    }
    if (missing || heldCount < 1) {
        const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
        for (int i = 0; i < mark; ++i) voices[i].release();
        arpCountdown = 0;
        heldCount = 0;
    }
}

void SynthEngine::retuneNote(int8_t note, float newNote, float velocity) {
    const int8_t renamed = arpNoteByte(newNote);
    const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
    for (int i = 0; i < mark; ++i) {
        Voice& v = voices[i];
        if (v.note != note) continue;
        v.glide.noteOn(newNote / 127.0f, velocity, patch.keyboard, v, true);
        v.note = renamed;
        return;
    }
}

void SynthEngine::limitReleasedVoices() {
    int released[voiceCount];
    int count = 0;
    const int mark = std::clamp<int32_t>(voiceHighWater, 0, voiceCount);
    for (int i = 0; i < mark; ++i)
        if (voices[i].state == Voice::stateReleased) released[count++] = i;
    while (count > 0 && static_cast<float>(count) > patch.releaseCount) {
        int best = 0;
        for (int j = 1; j < count; ++j)
            if (voices[released[j]].age > voices[released[best]].age) best = j;
        voices[released[best]].kill();
        released[best] = released[--count];
    }
}
