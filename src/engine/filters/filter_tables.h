// Process-wide tables of the filter kernels, built once and then only read.
#pragma once

namespace filter_tables {

constexpr int sineSize = 16384;
constexpr int hannSize = 4096;

// (sin(2π i / 16384) + 1) / 2: the Osc kind's AM table.
const float* amSine();
// sin(2π i / 16384): the Osc kind's RM and PM table.
const float* sine();
// 0.5 - 0.5 cos(2π i / 4096), computed in double: the phase-mod delay's raised cosine.
const float* hannTable();
// Fills the raised-cosine table unless it is already built.
void buildHannTable();

} // namespace filter_tables
