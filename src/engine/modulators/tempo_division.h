// Tempo divisions shared by the LFOs, the arpeggiator clock, the step sequencers and the delay.
#pragma once

// Length in whole notes of tempo-division index 0..19 ("1/128" .. "32"); any other index gives 1.
// A length L lasts L * 240 / tempo seconds at tempo beats per minute.
float tempoDivision(unsigned index);
