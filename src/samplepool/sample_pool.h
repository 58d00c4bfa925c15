// The process-wide sample pool, counted by plug-in instances.
//
// Every plug-in instance attaches in its constructor and detaches in its destructor; the pool
// itself (its maps, samples and loader thread) comes with the sample player. Until then only the
// instance count is kept.
#pragma once

void acquireSamplePool();
void releaseSamplePool();
// Number of plug-in instances attached right now.
int samplePoolInstanceCount();
