// Fuzz target: a WAV file through both paths that load one: as a sample map's sample
// (SampleData::load: the chunk walk with its cue points, labels and loops, the conversion to float, the
// upsampling and the octave levels) and as a user's single-cycle wave (loadUserWaveCycle), besides the
// reader's own calls. Seeds: the factory's single-cycle waves and a short looped WAV (make_fuzz_seeds).
#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"
#include "oscillators/wave_cycles.h"
#include "samplepool/sample_data.h"
#include "samplepool/sample_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzInputFile(data, size, "_wav.wav");
    if (path.empty()) return 0;

    {
        SampleFile file(path);
        const int frames = file.getFrameCount();
        for (int i = 0; i < file.getCueCount(); ++i) (void)file.getCues()[i].end;
        if (frames > 0) {
            std::vector<float> buffer(static_cast<size_t>(frames) * 2);
            file.readMono(buffer.data(), frames);
            file.readStereo(buffer.data(), frames);
            file.readStereo(buffer.data(), frames / 2);
        }
    }
    SampleData sample;
    sample.path = path;
    sample.load(-1, -1);

    std::vector<WaveCycle> cycles;
    std::vector<float> buffer;
    loadUserWaveCycle(cycles, path, "fuzz.wav", buffer);
    return 0;
}
