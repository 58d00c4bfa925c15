// Fuzz target: an Ogg Vorbis file loaded as a sample map's sample is (SampleData::load: the reader's
// examination through vorbisfile, the decode, the upsampling and the octave levels), whatever length
// the stream claims. Seeds: short Ogg Vorbis files of many small pages (make_fuzz_seeds). The inputs are
// mutated and crossed as Ogg streams (ogg_mutator.h), so that mutated pages keep valid checksums and reach
// the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input_file.h"
#include "ogg_mutator.h"
#include "samplepool/sample_data.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return ogg_mutator::Mutator(seed, LLVMFuzzerMutate).mutate(data, size, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxOut, unsigned int seed) {
    return ogg_mutator::Mutator(seed, LLVMFuzzerMutate).crossOver(data1, size1, data2, size2, out, maxOut);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzInputFile(data, size, "_ogg.ogg");
    if (path.empty()) return 0;
    SampleData sample;
    sample.path = path;
    sample.load(-1, -1);
    return 0;
}
