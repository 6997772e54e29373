/*
 * Shared helpers for the finalize tests. They cover a temporary directory removed on destruction,
 * whole-file reads and writes, synthetic signals, and little-endian sample conversion. They also
 * build and parse WAV files, format manifest lines, and split Ogg files into pages and packets
 * with libogg. Further helpers run the opus command-line tools and score decoded audio against a
 * reference by waveform SNR, spectral SNR and best alignment lag. The byte helpers are shared: WAV
 * building, manifest PCM and decoder output all go through le_bytes and le_samples.
 */
#include "test_support.h"

#include <ogg/ogg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace velkin::finalize::testing {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velkin-finalize-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own writable buffer
    // is passed.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // Parent directories are created first, and trunc replaces any existing content in full.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // istreambuf_iterator copies every byte unchanged, including whitespace and zeros.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Produces a voiced tone whose pitch sweeps between 100 and 180 Hz at 0.7 Hz, with five harmonics.
// A raised-cosine envelope at a seeded syllable rate of 3 to 4 Hz shapes it. The peak is at most
// 4000 * 2.4 = 9600, well inside int16, and the same seed always gives the same samples.
std::vector<std::int16_t> speech_like(std::size_t samples, std::uint32_t rate, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    std::vector<std::int16_t> out(samples);
    const double pi = 3.14159265358979323846;
    double phase = 0;
    const double syllable_hz = 3.0 + jitter(rng);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 140.0 + 40.0 * std::sin(2 * pi * 0.7 * t);
        // Accumulating the phase instead of computing it from t keeps the waveform continuous
        // while the pitch changes.
        phase += 2 * pi * pitch / rate;
        double v = 0;
        const double harmonics[] = {1.0, 0.6, 0.4, 0.25, 0.15};
        for (int h = 0; h < 5; ++h) v += harmonics[h] * std::sin((h + 1) * phase);
        // Syllables, with a pause of about half a second every two seconds.
        double envelope = 0.5 - 0.5 * std::cos(2 * pi * syllable_hz * t);
        // The last half second of every two-second period is silent.
        if (std::fmod(t, 2.0) > 1.5) envelope = 0;
        out[i] = static_cast<std::int16_t>(std::lround(4000.0 * envelope * v));
    }
    return out;
}

std::vector<std::int16_t> ramp(std::size_t samples, std::int16_t offset) {
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<std::int16_t>(static_cast<int>(i % 30000) - 15000 + offset);
    return out;
}

std::vector<std::uint8_t> le_bytes(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is written as FE FF.
        const auto u = static_cast<std::uint16_t>(samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(u);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return out;
}

std::vector<std::int16_t> le_samples(std::span<const std::uint8_t> bytes) {
    // A trailing odd byte is dropped.
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

namespace {
void put_u16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put_u32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put_id(std::vector<std::uint8_t>& v, const char* id) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(id[i]));
}
std::uint32_t get_u32(const std::vector<std::uint8_t>& v, std::size_t at) {
    // The top byte is widened to uint32 before shifting by 24, so the shift is done in unsigned
    // arithmetic.
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (std::uint32_t{v[at + 3]} << 24);
}
}  // namespace

// Unlike the fixed test header, every format field comes from the spec. The byte rate and block
// align are derived from it, and the RIFF size is 36 plus the data length.
std::vector<std::uint8_t> make_wav(const WavSpec& spec, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> v;
    put_id(v, "RIFF");
    put_u32(v, static_cast<std::uint32_t>(36 + data.size()));
    put_id(v, "WAVE");
    put_id(v, "fmt ");
    put_u32(v, 16);
    put_u16(v, spec.formatCode);
    put_u16(v, spec.channels);
    put_u32(v, spec.sampleRate);
    put_u32(v, spec.sampleRate * spec.channels * spec.bitsPerSample / 8);
    put_u16(v, static_cast<std::uint16_t>(spec.channels * spec.bitsPerSample / 8));
    put_u16(v, spec.bitsPerSample);
    put_id(v, "data");
    put_u32(v, static_cast<std::uint32_t>(data.size()));
    for (std::uint8_t b : data) v.push_back(b);
    return v;
}

std::vector<std::uint8_t> make_wav(const WavSpec& spec, std::span<const std::int16_t> samples) {
    return make_wav(spec, std::span<const std::uint8_t>(le_bytes(samples)));
}

std::string manifest_line(const std::string& stream, std::uint64_t byte_offset,
                          std::uint64_t byte_length, std::uint64_t timeline_ms,
                          std::uint32_t rate) {
    // The stream name is inserted without escaping, so tests can put arbitrary bytes into it. The
    // numbers are unquoted, and each line ends in a newline.
    return "{\"stream\":\"" + stream + "\",\"byteOffset\":" + std::to_string(byte_offset) +
           ",\"byteLength\":" + std::to_string(byte_length) +
           ",\"sampleRate\":" + std::to_string(rate) +
           ",\"timelineStartMs\":" + std::to_string(timeline_ms) + "}\n";
}

// Assumes the canonical 44-byte layout, checking only the RIFF tag and the length. Channels are
// read at byte 22, the data size at byte 40, and the samples from byte 44 onward.
WavFile read_wav(const fs::path& path) {
    auto bytes = read_file(path);
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        throw std::runtime_error("not a WAV: " + path.string());
    WavFile wav;
    wav.riffSize = get_u32(bytes, 4);
    wav.channels = static_cast<std::uint16_t>(bytes[22] | (bytes[23] << 8));
    wav.dataSize = get_u32(bytes, 40);
    wav.samples = le_samples(std::span(bytes).subspan(44));
    return wav;
}

OggContents read_ogg(const fs::path& path) {
    auto bytes = read_file(path);
    OggContents contents;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file is handed to the sync layer in one buffer, so the loop below just drains it.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    bool stream_ready = false;
    ogg_page page;
    for (;;) {
        int r = ogg_sync_pageout(&sync, &page);
        if (r == 0) break;
        // ogg_sync_pageout returns 0 once no complete page remains, which ends the loop.
        if (r < 0) {  // lost sync: a bad CRC or garbage between pages
            contents.crcErrors = true;
            continue;
        }
        OggPage info;
        // In an Ogg page header, byte 5 holds the header-type flags and byte 26 the segment count.
        info.flags = static_cast<std::uint8_t>(page.header[5]);
        info.granule = ogg_page_granulepos(&page);
        info.serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
        info.sequence = static_cast<std::uint32_t>(ogg_page_pageno(&page));
        info.segments = page.header[26];
        info.packetsCompleted = static_cast<std::size_t>(ogg_page_packets(&page));
        contents.pages.push_back(info);
        if (!stream_ready) {
            // The packet stream is bound to the serial number of the first page found.
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            stream_ready = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        // Every packet completed by this page is taken before the next page is read.
        while (ogg_stream_packetout(&stream, &packet) == 1)
            contents.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (stream_ready) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return contents;
}

ProgramRun run_program(const std::string& command_line) {
    ProgramRun run;
    // Appending 2>&1 captures stderr in the same output as stdout.
    FILE* pipe = ::popen((command_line + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    int status = ::pclose(pipe);
    // A program stopped by a signal, rather than exiting, reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded) {
    // Only the common prefix is compared. Identical inputs give zero noise and return a fixed 200
    // dB instead of dividing by zero.
    const std::size_t n = std::min(reference.size(), decoded.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = reference[i];
        const double d = decoded[i] - r;
        signal += r * r;
        noise += d * d;
    }
    if (noise == 0) return 200;
    return 10 * std::log10(signal / noise);
}

namespace {
// Computes an in-place iterative radix-2 FFT: a bit-reversal permutation followed by butterflies
// of doubling length. The size must be a power of two; callers pass 512.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * 3.14159265358979323846 / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Applies a Hann window over the frame and zero-pads it to 512 points. It returns the 257
// magnitudes from DC to Nyquist.
std::vector<double> magnitudes(std::span<const std::int16_t> frame) {
    std::vector<std::complex<double>> a(512);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * static_cast<double>(i) /
                                              static_cast<double>(frame.size()));
        a[i] = w * frame[i];
    }
    fft(a);
    std::vector<double> m(257);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = std::abs(a[i]);
    return m;
}
}  // namespace

double spectral_snr_db(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> decoded) {
    const std::size_t frame = 320;
    const std::size_t n = std::min(reference.size(), decoded.size());
    double signal = 0, noise = 0;
    // Frames of 320 samples advance by 160, so they overlap by half. Only magnitudes are compared,
    // so phase differences do not count as noise.
    for (std::size_t at = 0; at + frame <= n; at += frame / 2) {
        const auto r = magnitudes(reference.subspan(at, frame));
        const auto d = magnitudes(decoded.subspan(at, frame));
        for (std::size_t i = 0; i < r.size(); ++i) {
            signal += r[i] * r[i];
            noise += (d[i] - r[i]) * (d[i] - r[i]);
        }
    }
    if (noise == 0) return 200;
    return 10 * std::log10(signal / noise);
}

int best_alignment_lag(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> decoded, int max_lag) {
    const auto n = static_cast<std::ptrdiff_t>(std::min(reference.size(), decoded.size()));
    int best = 0;
    // Normalised correlation lies in [-1, 1], so starting at -2 guarantees the first lag is taken.
    // Because the comparison below is strict, ties keep the most negative lag.
    double best_score = -2;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double dot = 0, rr = 0, dd = 0;
        // Skipping max_lag samples at each end keeps i + lag inside [0, n) for every lag tried.
        for (std::ptrdiff_t i = max_lag; i + max_lag < n; ++i) {
            const double r = reference[static_cast<std::size_t>(i)];
            const double d = decoded[static_cast<std::size_t>(i + lag)];
            dot += r * d;
            rr += r * r;
            dd += d * d;
        }
        const double score = (rr > 0 && dd > 0) ? dot / std::sqrt(rr * dd) : 0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

namespace {
std::string shell_quote(const fs::path& p) {
    std::string out = "'";
    // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen), so any path
    // forms one shell word.
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

OpusCheck check_with_opus_tools(const fs::path& ogg, const fs::path& scratch_dir,
                                std::uint32_t decode_rate) {
    OpusCheck check;
    ProgramRun info = run_program("opusinfo " + shell_quote(ogg));
    check.opusinfoOutput = info.output;
    // The opusinfo check counts as clean only with exit status 0 and none of the listed warning or
    // error markers in its output.
    check.opusinfoClean = info.exitCode == 0 && info.output.find("WARNING") == std::string::npos &&
                          info.output.find("Warning") == std::string::npos &&
                          info.output.find("ERROR") == std::string::npos;
    const fs::path raw = scratch_dir / (ogg.filename().string() + ".decoded.raw");
    ProgramRun dec =
        run_program("opusdec --quiet --no-dither --rate " + std::to_string(decode_rate) + " " +
                    shell_quote(ogg) + " " + shell_quote(raw));
    // A failed decode throws instead of returning empty samples. The raw file is removed only
    // after a successful read.
    if (dec.exitCode != 0) throw std::runtime_error("opusdec failed: " + dec.output);
    check.decoded = le_samples(read_file(raw));
    fs::remove(raw);
    return check;
}

}  // namespace velkin::finalize::testing
