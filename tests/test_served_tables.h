// A builder for morph tables in tests: it stands for the engine's storage worker, but builds only when
// the test says so (build), on the test's own thread, or, when the render may build, at once.
#pragma once

#include "oscillators/morph_table.h"
#include "oscillators/oscillator_shared.h"

class HandBuilder : public MorphTableBuilder {
public:
    // Serves block's tables.
    explicit HandBuilder(OscillatorShared& block) : block_(block) { block.morphTable.serveBy(this); }
    HandBuilder(const HandBuilder&) = delete;
    HandBuilder& operator=(const HandBuilder&) = delete;

    // Builds what was asked for (the worker's pass).
    void build() { block_.morphTable.buildRequested(block_); }

    bool renderMayBuild() const override { return mayBuild; }
    void buildAsked(OscillatorShared&) override {
        ++builds;
        build();
    }

    bool mayBuild = false;
    int builds = 0;

private:
    OscillatorShared& block_;
};
