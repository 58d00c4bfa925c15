// The declaration of the whole patch: every parameter that belongs to no module (master section, panel
// tabs, play mode, voice routing, arpeggiator, stage sends, effect order, controller learn), the
// modulation matrix, the fixed panel elements and labels, and the calls of every module's declarer at
// its place in the panel tree.
//
// The order of declaration is the host's parameter order, the order of the values in a program chunk
// and the layout order of the panel, so it must not change.
#pragma once

class SynthEngine;

// Declares everything, in panel order, into the engine's registry. Called once by the engine's
// constructor, which appends the hidden "GLC" afterwards. Writes engine.firstLearnParameter.
void declareAllParameters(SynthEngine& engine);

// The modulation matrix: 36 slots of seven parameters each, in slot order, with their panel rows.
// Called from inside declareAllParameters.
void declareModMatrixParameters(SynthEngine& engine);

// The text of the panel's "VERSION" label: the build date followed by " x64" (" x86" in a 32-bit build).
const char* buildVersionText();
