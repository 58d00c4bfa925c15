// Kinds that run on storage of their own (a filter slot's delay line, a string oscillator's lines),
// chosen through setParameter on the thread that renders, as hosts automate: nothing is allocated on
// that thread, and the storage arrives with the engine's worker's next pass.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "plugin/tolvar_brume.h"

namespace {

int parameterIndex(SynthEngine& e, const char* id) {
    for (size_t i = 0; i < e.registry->parameters.size(); ++i)
        if (std::strcmp(e.registry->parameters[i]->id(), id) == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(KindStorage, AKindChosenOnTheRenderingThreadAllocatesNothingThereAndArrivesSoonAfter) {
    struct Case {
        const char* on;
        const char* kind;
        float value;
        bool filter;
    } cases[] = {{"F0O", "F0T", filterKindDelay, true},
                 {"F1O", "F1T", filterKindPmDelay, true},
                 {"F2O", "F2T", filterKindString, true},
                 {"O1On", "O1Type", OscillatorShared::kindStringModel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<tolvar_brume> plugin(new tolvar_brume(nullptr));
        SynthEngine& e = *plugin->getEngine();
        const int on = parameterIndex(e, c.on), kind = parameterIndex(e, c.kind);
        ASSERT_GE(on, 0);
        ASSERT_GE(kind, 0);
        std::vector<float> left(512), right(512);
        float* outputs[2] = {left.data(), right.data()};
        // This thread now renders a note.
        e.noteOn(60, 100);
        plugin->processReplacing(nullptr, outputs, 512);

        alloc::reset();
        plugin->setParameter(on, 1.0f);
        plugin->setParameter(kind, e.registry->parameters[kind]->toNormalized(c.value));
        const auto arrived = [&] {
            for (const Voice& v : e.voices) {
                const bool made = c.filter ? v.filters[c.kind[1] - '0'].bufferStorage.get() != nullptr
                                           : v.oscillators[c.kind[1] - '0'].stringLines.get() != nullptr;
                if (!made) return false;
            }
            return true;
        };
        plugin->processReplacing(nullptr, outputs, 512);
        // The worker's next pass brings it.
        e.waitForWorker();
        EXPECT_TRUE(arrived());
        EXPECT_EQ(alloc::countOnThisThread(), 0u);
    }
}
