// Third-party Linux VST 2 instruments from Debian's packages (amsynth, dpf-plugins-vst), loaded
// through our host: they were built against the real interface, so reading their descriptors,
// driving their dispatchers and hearing their notes proves our declarations match it.
#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

struct Peer {
    const char* path;
    const char* package;
};

// Test listings show a peer by its path.
void PrintTo(const Peer& peer, std::ostream* os) {
    *os << peer.path;
}

const Peer kPeers[] = {
    {"/usr/lib/vst/amsynth_vst.so", "amsynth"},
    {"/usr/lib/vst/Kars-vst.so", "dpf-plugins-vst"},
    {"/usr/lib/vst/Nekobi-vst.so", "dpf-plugins-vst"},
};

class ThirdPartyInstrument : public ::testing::TestWithParam<Peer> {};

std::string peerName(const ::testing::TestParamInfo<Peer>& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

} // namespace

TEST_P(ThirdPartyInstrument, LoadsAnswersAndPlaysNotes) {
    const Peer peer = GetParam();
    if (!std::filesystem::exists(peer.path))
        GTEST_SKIP() << peer.path << " is not installed (Debian package " << peer.package << ")";

    brume_host::PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(peer.path, &error)) << error;
    const AEffect* e = host.effect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_TRUE(host.hasFlag(effFlagsIsSynth));
    EXPECT_TRUE(host.hasFlag(effFlagsCanReplacing));
    EXPECT_EQ(host.numInputs(), 0);
    EXPECT_GE(host.numOutputs(), 1);
    EXPECT_LE(host.numOutputs(), 2);
    EXPECT_GT(host.numParams(), 0);
    EXPECT_NE(host.uniqueID(), 0);

    host.open();
    const std::string name = host.effectName();
    const std::string vendor = host.vendorString();
    const std::string product = host.productString();
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(vendor.empty());
    EXPECT_LT(name.size(), static_cast<size_t>(kVstMaxEffectNameLen));
    EXPECT_LT(vendor.size(), static_cast<size_t>(kVstMaxVendorStrLen));
    EXPECT_LT(product.size(), static_cast<size_t>(kVstMaxProductStrLen));
    EXPECT_EQ(host.plugCategory(), kPlugCategSynth);
    EXPECT_GE(host.vstVersion(), 2400);
    EXPECT_EQ(host.canDo("receiveVstMidiEvent"), 1);
    EXPECT_FALSE(host.parameterName(0).empty());

    // A parameter written through the descriptor reads back.
    const float before = host.getParameter(0);
    EXPECT_TRUE(before >= 0.0f && before <= 1.0f);
    host.setParameter(0, before);
    EXPECT_NEAR(host.getParameter(0), before, 1e-4);

    constexpr float kRate = 48000.0f;
    constexpr int32_t kBlock = 256;
    host.setSampleRate(kRate);
    host.setBlockSize(kBlock);
    host.resume();
    host.startProcess();

    // A chord struck inside the first block (sample-accurate offsets), released after half a second.
    host.sendMidi({{10, 0x90, 60, 110}, {10, 0x90, 64, 100}, {100, 0x90, 67, 100}});
    std::vector<float> left(kBlock), right(kBlock);
    double energy = 0.0;
    bool finite = true;
    const int blocks = static_cast<int>(kRate) / kBlock; // about a second
    for (int b = 0; b < blocks; ++b) {
        if (b == blocks / 2) host.sendMidi({{0, 0x80, 60, 64}, {1, 0x80, 64, 64}, {2, 0x80, 67, 64}});
        ASSERT_TRUE(host.processStereo(left.data(), right.data(), kBlock));
        for (int i = 0; i < kBlock; ++i) {
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            energy += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 1e-6) << name << " stayed silent";
    EXPECT_DOUBLE_EQ(host.samplePosition(), static_cast<double>(blocks) * kBlock);

    // The state round-trips through a chunk when the plug-in keeps its programs as chunks.
    if (host.hasFlag(effFlagsProgramChunks)) {
        const std::vector<uint8_t> chunk = host.getChunk();
        EXPECT_FALSE(chunk.empty());
        host.setChunk(chunk);
    }

    host.stopProcess();
    host.suspend();
    host.unload();
    EXPECT_FALSE(host.isLoaded());
}

INSTANTIATE_TEST_SUITE_P(Peers, ThirdPartyInstrument, ::testing::ValuesIn(kPeers), peerName);
