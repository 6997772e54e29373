// Reading the layout of a RIFF/WAVE file for the compressor: walks the chunks up to "data",
// takes the format from "fmt " and checks it is 16-bit linear PCM, mono or stereo, at a rate
// Opus accepts.
#pragma once

#include <cstdint>

#include "audio/finalize/posix_file.h"
#include "common/result.h"

namespace velkin::finalize {

struct WavLayout {
    std::uint16_t formatCode = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint64_t dataStart = 0;   // offset of the first sample byte
    std::uint64_t dataLength = 0;  // bytes of sample data
};

// Reads from the start of the file. `file_size` is the whole file's length: a data chunk whose
// size field is saturated (0xFFFFFFFF, a recording of 4 GiB or more) runs to the end of the
// file.
Result<WavLayout> read_wav_layout(BufferedReader& reader, std::uint64_t file_size);

// The four format checks, in order; the first that fails gives its text.
Status check_wav_format_for_opus(const WavLayout& layout);

}  // namespace velkin::finalize
