// Fuzz target: the Ogg Vorbis path of the sample reader (vorbisfile through our callbacks) and the
// sample data built from it. Seeds: the .ogg files under tolvar_brume_data/samples.
#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"
#include "samplepool/sample_data.h"
#include "samplepool/sample_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzInputFile(data, size, "_ogg.ogg");
    if (path.empty()) return 0;

    SampleFile file(path);
    const int frames = file.getFrameCount();
    if (frames > 0) {
        std::vector<float> buffer(static_cast<size_t>(frames) * 2);
        file.readMono(buffer.data(), frames);
        file.readStereo(buffer.data(), frames);
    }
    if (frames <= (1 << 20)) {
        SampleData sample;
        sample.path = path;
        sample.load(-1, -1);
    }
    return 0;
}
