// Fuzz target: the sample-map parser over any text, with a loader that hands out handles and loop
// points without touching files. Seeds: the .sfz files under tolvar_brume_data/samples.
#include <cstdint>
#include <string>
#include <vector>

#include "samplepool/sample_map_parser.h"

namespace {

class FuzzLoader : public SampleMapLoader {
public:
    SampleHandle loadSample(const std::string& path, int32_t loopStart, int32_t loopEnd) override {
        data_.path = path;
        data_.loopStart = loopStart;
        data_.loopEnd = loopEnd;
        return ++count_ % 3 == 0 ? 0 : count_;
    }
    const SampleData* sample(SampleHandle handle) override { return handle != 0 ? &data_ : nullptr; }
    bool shouldAbort() override { return count_ > 4096; }

private:
    SampleData data_;
    int32_t count_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoader loader;
    SampleRegionList regions;
    parseSampleMapText(loader, regions, reinterpret_cast<const char*>(data), size, "\\samples\\");
    for (const SampleRegion& r : regions) (void)(r.rootKey + r.loopStart + r.loopEnd);
    if (size > 0) parseNoteNumber(std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8));
    return 0;
}
