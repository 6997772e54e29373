// Shared helpers of the finalisation tests: temporary folders, synthetic audio, WAV and manifest
// builders, and checks of Ogg Opus files with libogg and the opus-tools programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velkin::finalize::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes);
void write_text(const fs::path& path, const std::string& text);
std::vector<std::uint8_t> read_file(const fs::path& path);

// A voiced, speech-like test signal: a few harmonics of a slowly gliding pitch under a syllable
// envelope, with pauses. Deterministic for a given seed.
std::vector<std::int16_t> speech_like(std::size_t samples, std::uint32_t rate, unsigned seed = 1);
// A ramp whose values encode their index (i % 30000 - 15000 + offset), for placement checks.
std::vector<std::int16_t> ramp(std::size_t samples, std::int16_t offset = 0);

std::vector<std::uint8_t> le_bytes(std::span<const std::int16_t> samples);
std::vector<std::int16_t> le_samples(std::span<const std::uint8_t> bytes);

struct WavSpec {
    std::uint16_t formatCode = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 16000;
    std::uint16_t bitsPerSample = 16;
};
// A canonical 44-byte-header WAV holding `data` as its data chunk.
std::vector<std::uint8_t> make_wav(const WavSpec& spec, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> make_wav(const WavSpec& spec, std::span<const std::int16_t> samples);

std::string manifest_line(const std::string& stream, std::uint64_t byte_offset,
                          std::uint64_t byte_length, std::uint64_t timeline_ms,
                          std::uint32_t rate = 16000);

// A parsed WAV written by the finaliser (canonical 44-byte header).
struct WavFile {
    std::uint16_t channels = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::vector<std::int16_t> samples;  // interleaved
};
WavFile read_wav(const fs::path& path);

// The pages and packets of an Ogg file, read back with libogg (which checks every CRC).
struct OggPage {
    std::uint8_t flags = 0;
    std::int64_t granule = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::size_t segments = 0;
    std::size_t packetsCompleted = 0;
};
struct OggContents {
    std::vector<OggPage> pages;
    std::vector<std::vector<std::uint8_t>> packets;
    bool crcErrors = false;
};
OggContents read_ogg(const fs::path& path);

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};
ProgramRun run_program(const std::string& command_line);

// Signal-to-noise ratio in dB of `decoded` against `reference` over their common length.
double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded);

// The same, measured on the magnitude spectra of 20 ms frames (Hann window, 512-point FFT) at the
// same positions. A speech codec keeps the spectrum but shifts phases a little (SILK moves a
// 200 Hz tone by a fraction of a millisecond), so this is the fidelity measure for Opus output.
double spectral_snr_db(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> decoded);

// The shift (decoded index minus reference index) within +-max_lag at which the two correlate
// best: where the decoded audio sits relative to the input.
int best_alignment_lag(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> decoded, int max_lag);

// What an Ogg Opus file decodes to with opusdec at `decode_rate`, and opusinfo's verdict.
struct OpusCheck {
    bool opusinfoClean = false;  // exit code 0 and no warning or error line
    std::string opusinfoOutput;
    std::vector<std::int16_t> decoded;  // mono
};
OpusCheck check_with_opus_tools(const fs::path& ogg, const fs::path& scratch_dir,
                                std::uint32_t decode_rate = 16000);

}  // namespace velkin::finalize::testing
