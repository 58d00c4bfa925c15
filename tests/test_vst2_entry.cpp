// The module's exported entry: both names are there, both lead to the same factory, and a host
// that does not answer its version gets nothing.
#include <gtest/gtest.h>

#include "test_portable.h"
#include "vst2/aeffect.h"

namespace {

// Signature of both exported entries: the host callback goes in, the new descriptor comes out, or
// null when the module refuses. BRUME_VSTCALL sits where the calling convention goes.
typedef AEffect*(BRUME_VSTCALL* Entry)(audioMasterCallback);

struct Callbacks {
    // Static and shared by every call, so each test resets it to 0 right before calling an entry.
    static inline int versionQueries = 0;
    // Starts non-null, so the later EXPECT_EQ against nullptr can only pass if the first version
    // query really carried a null effect.
    static inline AEffect* firstEffect = reinterpret_cast<AEffect*>(1);
    static intptr_t modern(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode == audioMasterVersion) {
            // Only the first query of each run records its effect. Later queries, which may carry
            // the finished descriptor, leave the recorded value alone.
            if (versionQueries++ == 0) firstEffect = effect;
            return 2400;
        }
        return 0;
    }
    // Answers 0 to everything, including the version, but still counts how often the version was
    // asked.
    static intptr_t ancient(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode == audioMasterVersion) ++versionQueries;
        return 0;
    }
};

struct Module {
    // Each test loads the module itself and the destructor closes it, so no handle outlives its
    // test.
    void* handle = loadTestModule(BRUME_MODULE_PATH);
    ~Module() {
        if (handle) closeTestModule(handle);
    }
    Entry entry(const char* name) {
        // With no handle this returns null, so the test's ASSERT_NE fails instead of calling
        // through a bad pointer.
        return handle ? reinterpret_cast<Entry>(findTestSymbol(handle, name)) : nullptr;
    }
};

} // namespace

TEST(Vst2Entry, BothExportedNamesCreateAnEffect) {
    Module module;
    ASSERT_NE(module.handle, nullptr);
    // Both export names must behave the same, and each must hand out its own working effect.
    for (const char* name : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(name);
        Entry entry = module.entry(name);
        ASSERT_NE(entry, nullptr);
        Callbacks::versionQueries = 0;
        // The entry is called with a host that reports version 2400.
        AEffect* effect = entry(&Callbacks::modern);
        ASSERT_NE(effect, nullptr);
        // The version is asked first, before any descriptor exists.
        EXPECT_GE(Callbacks::versionQueries, 1);
        // The first query carried a null effect, which means it was made before any descriptor
        // existed.
        EXPECT_EQ(Callbacks::firstEffect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_NE(effect->object, nullptr);
        EXPECT_EQ(effect->dispatcher(effect, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
        // effClose answers 1 and releases this effect, so the next name starts from nothing.
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
    }
}

TEST(Vst2Entry, HostsWithoutAVersionGetNoEffect) {
    Module module;
    ASSERT_NE(module.handle, nullptr);
    for (const char* name : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(name);
        Entry entry = module.entry(name);
        ASSERT_NE(entry, nullptr);
        Callbacks::versionQueries = 0;
        // The host answered 0 to the version, so the entry returns null after asking exactly once.
        EXPECT_EQ(entry(&Callbacks::ancient), nullptr);
        EXPECT_EQ(Callbacks::versionQueries, 1);
        // With no callback at all there is nobody to ask, and the answer is null.
        EXPECT_EQ(entry(nullptr), nullptr);
    }
}
