// Fuzz target: the WAV reader and the sample data built from it (upsampling and octave levels).
// Seeds: the .wav files under tolvar_brume_data/samples and tolvar_brume_data/cycles.
#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"
#include "samplepool/sample_data.h"
#include "samplepool/sample_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzInputFile(data, size, "_wav.wav");
    if (path.empty()) return 0;

    SampleFile file(path);
    const int frames = file.getFrameCount();
    for (int i = 0; i < file.getCueCount(); ++i) (void)file.getCues()[i].end;
    if (frames > 0) {
        std::vector<float> buffer(static_cast<size_t>(frames) * 2);
        file.readMono(buffer.data(), frames);
        file.readStereo(buffer.data(), frames);
        file.readStereo(buffer.data(), frames / 2);
    }
    SampleData sample;
    sample.path = path;
    sample.load(-1, -1);
    return 0;
}
