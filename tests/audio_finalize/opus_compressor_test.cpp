// The Ogg Opus compressor: WAV parsing and its error texts, the packet and page layout with the
// end-of-stream flush, and what real decoders make of the files.
#include "audio/finalize/opus_compressor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "audio/finalize/opus_headers.h"
#include "audio/finalize/posix_file.h"
#include "audio/finalize/wav_reader.h"
#include "test_support.h"

namespace velkin::finalize {
namespace {
using namespace testing;

// Bits of the Ogg header-type byte, tested on each page's flags.
constexpr std::uint8_t kBeginOfStream = 0x02;
constexpr std::uint8_t kEndOfStream = 0x04;

// Every file a test writes goes through opusinfo and opusdec: a clean report, exactly the input's
// sample count, and, for inputs long enough to measure, the input's sound at the input's place.
void expect_decodes_to(const fs::path& ogg, std::span<const std::int16_t> mono_reference,
                       std::uint32_t rate, const fs::path& scratch) {
    OpusCheck check = check_with_opus_tools(ogg, scratch, rate);
    EXPECT_TRUE(check.opusinfoClean) << check.opusinfoOutput;
    EXPECT_EQ(check.decoded.size(), mono_reference.size());
    // Sound and alignment are only compared for at least half a second of input; shorter inputs
    // are checked for report and length alone.
    if (mono_reference.size() >= rate / 2) {
        EXPECT_GE(spectral_snr_db(mono_reference, check.decoded), 20);
        // Within half a millisecond; a pre-skip error would move it by 6.5 ms or more.
        EXPECT_LE(std::abs(best_alignment_lag(mono_reference, check.decoded, rate / 40)),
                  static_cast<int>(rate / 2000));
    }
}

// Input and output sit side by side in one temporary folder, so after a refused input the folder
// should hold exactly one entry, in.wav.
class CompressorTest : public ::testing::Test {
  protected:
    Result<CompressionResult> compress_samples(const WavSpec& spec,
                                               std::span<const std::int16_t> samples) {
        write_file(wav_path(), make_wav(spec, samples));
        return compress_wav_to_opus(wav_path(), ogg_path());
    }
    Result<CompressionResult> compress_bytes(std::span<const std::uint8_t> wav) {
        write_file(wav_path(), wav);
        return compress_wav_to_opus(wav_path(), ogg_path());
    }
    fs::path wav_path() const { return dir / "in.wav"; }
    fs::path ogg_path() const { return dir / "out.ogg"; }
    TempDir dir;
};

TEST(OpusHeaders, GoldenBytes) {
    // The expected OpusHead: version 1, one channel, pre-skip 312 as 0x0138 little-endian, rate
    // 16000 as 0x3E80 little-endian, zero gain and mapping family 0.
    const std::vector<std::uint8_t> head = {'O',  'p',  'u',  's',  'H', 'e', 'a', 'd', 1, 1,
                                            0x38, 0x01, 0x80, 0x3E, 0,   0,   0,   0,   0};
    auto built_head = build_opus_head(16000, 312);
    EXPECT_EQ(std::vector<std::uint8_t>(built_head.begin(), built_head.end()), head);

    // The length 30 is given explicitly because the bytes contain zeros: a 4-byte vendor length of
    // 14, the vendor string, and a comment count of 0.
    const std::string tags_text("OpusTags\x0e\0\0\0Velkin Desktop\0\0\0\0", 30);
    auto built_tags = build_opus_tags();
    EXPECT_EQ(std::string(built_tags.begin(), built_tags.end()), tags_text);
}

// Packets and granule positions for short inputs: the stream always carries pre-skip + T samples
// (at 48 kHz) of packets, and the last granule position is exactly T * 48000 / R + 312.
TEST_F(CompressorTest, PacketCountsAndGranulePositions) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
        std::vector<std::int64_t> audio_page_granules;
        std::size_t audio_packets;
    };
    // A worked case: 320 samples at 16 kHz give 320 * 3 + 312 = 1272, which needs two packets. The
    // packet counts here equal the final granule divided by 960, rounded up; 2232 / 960 gives 3.
    // 31896 samples give exactly 96000, which fills the second page with no third one.
    const Case cases[] = {
        {16000, 1, {315}, 1},
        {16000, 320, {1272}, 2},
        {16000, 321, {1275}, 2},
        {16000, 640, {2232}, 3},
        {8000, 160, {1272}, 2},
        {48000, 960, {1272}, 2},
        {16000,
         160000,
         {48000, 96000, 144000, 192000, 240000, 288000, 336000, 384000, 432000, 480000, 480312},
         501},
        {16000, 31896, {48000, 96000}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", samples " + std::to_string(c.samples));
        const auto samples = speech_like(c.samples, c.rate);
        // The four fields follow fmt_then below: format code 1, one channel, the case's rate and
        // 16 bits.
        auto result = compress_samples({1, 1, c.rate, 16}, samples);
        ASSERT_TRUE(result.ok()) << result.error();
        OggContents ogg = read_ogg(ogg_path());
        EXPECT_FALSE(ogg.crcErrors);
        ASSERT_EQ(ogg.pages.size(), 2 + c.audio_page_granules.size());
        EXPECT_EQ(ogg.packets.size(), 2 + c.audio_packets);
        for (std::size_t i = 0; i < ogg.pages.size(); ++i) {
            const OggPage& page = ogg.pages[i];
            // The same serial on every page, the value whose little-endian bytes the page writer
            // test checks.
            EXPECT_EQ(page.serial, 0x56454C4Bu);
            EXPECT_EQ(page.sequence, i);
            EXPECT_EQ(page.flags & kBeginOfStream, i == 0 ? kBeginOfStream : 0);
            EXPECT_EQ(page.flags & kEndOfStream, i + 1 == ogg.pages.size() ? kEndOfStream : 0);
            // Pages 0 and 1 are the header pages; their granule of 0 is checked after the loop.
            if (i >= 2) {
                EXPECT_EQ(page.granule, c.audio_page_granules[i - 2]);
            }
        }
        EXPECT_EQ(ogg.pages[0].granule, 0);
        EXPECT_EQ(ogg.pages[1].granule, 0);
        // The first packet must be the OpusHead built for the input's own rate with pre-skip 312.
        auto head = build_opus_head(c.rate, 312);
        EXPECT_EQ(ogg.packets[0], std::vector<std::uint8_t>(head.begin(), head.end()));
        expect_decodes_to(ogg_path(), samples, c.rate, dir.path());
        EXPECT_EQ(result->size, fs::file_size(ogg_path()));
    }
}

// Speech at the session rate: several seconds decode to the same length and sound.
TEST_F(CompressorTest, SpeechDecodesToExactLengthWithGoodSnr) {
    // The extra 123 samples keep the length from being a multiple of 320, so the final frame is
    // partial.
    const auto samples = speech_like(16000 * 7 + 123, 16000, 7);
    auto result = compress_samples({}, samples);
    ASSERT_TRUE(result.ok()) << result.error();
    expect_decodes_to(ogg_path(), samples, 16000, dir.path());
    EXPECT_EQ(result->originalSize, fs::file_size(wav_path()));
    // The ratio is the Ogg size over the WAV size; smaller is better compression.
    EXPECT_DOUBLE_EQ(result->compressionRatio,
                     static_cast<double>(result->size) / static_cast<double>(result->originalSize));
    EXPECT_EQ(result->path, ogg_path().string());
}

// Stereo is averaged to mono, rounding toward zero; the trailing part of a sample frame is
// ignored.
TEST_F(CompressorTest, StereoIsAveragedToMono) {
    const auto left = speech_like(16000, 16000, 3);
    const auto right = speech_like(16000, 16000, 4);
    std::vector<std::int16_t> interleaved;
    std::vector<std::int16_t> mono;
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
        // The samples are added as int so that the sum cannot overflow, and / truncates toward
        // zero.
        mono.push_back(static_cast<std::int16_t>((int{left[i]} + int{right[i]}) / 2));
    }
    auto data = le_bytes(interleaved);
    // A stereo 16-bit frame is 4 bytes, so these 3 bytes make no frame, and the expected mono
    // stays at 16000 samples.
    data.push_back(0x7F);  // 3 stray bytes of an incomplete sample frame
    data.push_back(0x7F);
    data.push_back(0x7F);
    auto result = compress_bytes(make_wav({1, 2, 16000, 16}, std::span<const std::uint8_t>(data)));
    ASSERT_TRUE(result.ok()) << result.error();
    expect_decodes_to(ogg_path(), mono, 16000, dir.path());
}

TEST(StereoDownmix, AveragesOnWideIntegersRoundingTowardZero) {
    // -3 / 2 gives -1, not -2, so the result is truncated rather than floored.
    EXPECT_EQ(average_stereo_sample(-3, 0), -1);
    EXPECT_EQ(average_stereo_sample(-1, 0), 0);
    EXPECT_EQ(average_stereo_sample(3, 0), 1);
    // 32767 + 32767 = 65534 only fits in a type wider than int16; halved, it gives back 32767.
    EXPECT_EQ(average_stereo_sample(32767, 32767), 32767);
    EXPECT_EQ(average_stereo_sample(-32768, -32768), -32768);
    EXPECT_EQ(average_stereo_sample(32767, -32768), 0);
}

// Full-scale stereo survives the downmix: an overflowing sum would wrap to near silence.
TEST_F(CompressorTest, FullScaleStereoStaysLoud) {
    std::vector<std::int16_t> interleaved;
    for (int i = 0; i < 16000; ++i) {
        // A square wave at full scale, switching every 20 samples, with both channels equal, so a
        // correct average stays at full scale.
        const std::int16_t v = (i / 20) % 2 ? std::int16_t{32767} : std::int16_t{-32768};
        interleaved.push_back(v);
        interleaved.push_back(v);
    }
    auto result = compress_samples({1, 2, 16000, 16}, interleaved);
    ASSERT_TRUE(result.ok()) << result.error();
    OpusCheck check = check_with_opus_tools(ogg_path(), dir.path());
    EXPECT_TRUE(check.opusinfoClean) << check.opusinfoOutput;
    ASSERT_EQ(check.decoded.size(), 16000u);
    double energy = 0;
    for (std::int16_t v : check.decoded) energy += static_cast<double>(v) * v;
    // The RMS of the decoded signal; a sum that wrapped would leave it far below 15000.
    EXPECT_GT(std::sqrt(energy / 16000), 15000);
}

// WAV files the compressor refuses, with the texts it gives, and files it reads despite oddities.
TEST_F(CompressorTest, RefusedWavFiles) {
    // The identity function, so raw byte lists read as whole file contents in the case table.
    auto wav_with = [](std::vector<std::uint8_t> bytes) { return bytes; };
    // Builds a RIFF header with a size of 0 and the given 4-character form type, followed by the
    // given bytes.
    auto riff = [](const char* form, std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(form[i]));
        for (std::uint8_t b : rest) v.push_back(b);
        return v;
    };
    const std::vector<std::uint8_t> one_frame = le_bytes(speech_like(320, 16000));
    auto fmt_then = [&](std::uint16_t code, std::uint16_t channels, std::uint32_t rate,
                        std::uint16_t bits) {
        return make_wav({code, channels, rate, bits}, std::span<const std::uint8_t>(one_frame));
    };
    // A 2-byte data chunk placed before fmt; the reader reports it as a missing chunk.
    std::vector<std::uint8_t> data_before_fmt =
        riff("WAVE", {'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 1});
    auto fmt_chunk = fmt_then(1, 1, 16000, 16);
    // Bytes 12 to 36 of the canonical 44-byte file are the 24-byte fmt chunk, appended here after
    // the data chunk.
    data_before_fmt.insert(data_before_fmt.end(), fmt_chunk.begin() + 12, fmt_chunk.begin() + 36);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string error;
    };
    // The texts show the stage that failed. An empty file fails while reading the RIFF tag, and a
    // 6-byte file while reading the 4-byte size. A fmt chunk with zero channels is reported as a
    // missing chunk. One byte of mono is less than one 2-byte sample.
    const Case cases[] = {
        {"empty file", {}, "read RIFF: failed to fill whole buffer"},
        {"RIFX", wav_with({'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), "Not a RIFF file"},
        {"RF64", wav_with({'R', 'F', '6', '4', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), "Not a RIFF file"},
        {"short size", wav_with({'R', 'I', 'F', 'F', 0, 0}),
         "read size: failed to fill whole buffer"},
        {"AVI form", riff("AVI ", {}), "Not a WAVE file"},
        {"no chunks", riff("WAVE", {}), "Invalid WAV: missing fmt or data chunk"},
        {"data before fmt", data_before_fmt, "Invalid WAV: missing fmt or data chunk"},
        {"zero channels", fmt_then(1, 0, 16000, 16), "Invalid WAV: missing fmt or data chunk"},
        {"float", fmt_then(3, 2, 44100, 32),
         "Unsupported WAV format code 3: only linear PCM (1) is supported"},
        {"extensible", fmt_then(65534, 1, 16000, 16),
         "Unsupported WAV format code 65534: only linear PCM (1) is supported"},
        {"24-bit", fmt_then(1, 1, 16000, 24), "Only 16-bit WAV supported, got 24-bit"},
        {"6 channels", fmt_then(1, 6, 16000, 16),
         "Unsupported channel count 6: only mono or stereo WAV is supported"},
        {"44.1 kHz", fmt_then(1, 1, 44100, 16),
         "Unsupported sample rate for Opus: 44100. Supported: 8000, 12000, 16000, 24000, 48000"},
        {"empty data", make_wav({}, std::span<const std::uint8_t>()),
         "WAV file contains no audio data"},
        {"one byte of mono", make_wav({}, std::span<const std::uint8_t>(one_frame).first(1)),
         "WAV file contains no audio data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's output, so the existence check below reflects this case
        // alone.
        fs::remove(ogg_path());
        auto result = compress_bytes(c.file);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        // Nothing is left behind: neither the output nor a temporary file.
        EXPECT_FALSE(fs::exists(ogg_path()));
        // Only in.wav remains.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST_F(CompressorTest, SkipsOddChunksAndLongFmt) {
    const auto samples = speech_like(3200, 16000);
    const auto data = le_bytes(samples);
    std::vector<std::uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // A LIST chunk of odd size followed by its pad byte.
    const std::uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    v.insert(v.end(), std::begin(list), std::end(list));
    // An 18-byte fmt chunk (cbSize present).
    const std::uint8_t fmt[] = {'f',  'm', 't', ' ', 18,   0, 0, 0, 1, 0,  1, 0,    0x80,
                                0x3E, 0,   0,   0,   0x7D, 0, 0, 2, 0, 16, 0, 0xAA, 0xBB};
    v.insert(v.end(), std::begin(fmt), std::end(fmt));
    const std::uint8_t data_head[] = {'d', 'a', 't', 'a'};
    v.insert(v.end(), std::begin(data_head), std::end(data_head));
    const auto size =
        static_cast<std::uint32_t>(data.size() + 1);  // an odd size: last byte ignored
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    v.insert(v.end(), data.begin(), data.end());
    v.push_back(0x55);
    auto result = compress_bytes(v);
    ASSERT_TRUE(result.ok()) << result.error();
    expect_decodes_to(ogg_path(), samples, 16000, dir.path());
}

// A data size larger than the file: encoding stops at the end of the file and only the samples
// read count.
TEST_F(CompressorTest, DataSizeBeyondFileStopsAtEndOfFile) {
    const auto samples = speech_like(5000, 16000);
    auto wav = make_wav({}, samples);
    // Bytes 40 to 43 hold the data size; with byte 42 set to 0x10 it reads 0x00100000, while only
    // 10000 bytes follow.
    wav[40] = 0x00;
    wav[41] = 0x00;
    wav[42] = 0x10;  // claims 1 MiB
    auto result = compress_bytes(wav);
    ASSERT_TRUE(result.ok()) << result.error();
    // 5000 samples at 16 kHz are 15000 at 48 kHz, plus the pre-skip of 312.
    EXPECT_EQ(read_ogg(ogg_path()).pages.back().granule, 5000 * 3 + 312);
    expect_decodes_to(ogg_path(), samples, 16000, dir.path());
}

// A merged recording of 4 GiB or more has a saturated data size; the reader takes the real
// length from the file.
TEST_F(CompressorTest, SaturatedDataSizeRunsToEndOfFile) {
    // 4 GiB plus 640 bytes, one more than a 32-bit size field can hold.
    const std::uint64_t real_data = 0x100000000ull + 640;
    auto header = make_wav({}, std::span<const std::uint8_t>());
    // Both the RIFF size at bytes 4 to 7 and the data size at bytes 40 to 43 become 0xFFFFFFFF.
    for (int i = 0; i < 4; ++i) header[4 + i] = header[40 + i] = 0xFF;
    write_file(wav_path(), header);
    // Extends the file with zeros to 44 header bytes plus the full data length.
    fs::resize_file(wav_path(), 44 + real_data);  // sparse

    int err = 0;
    FileDescriptor fd = open_for_reading(wav_path(), err);
    ASSERT_TRUE(fd.valid());
    BufferedReader reader(fd.get());
    auto layout = read_wav_layout(reader, 44 + real_data);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout->dataStart, 44u);
    EXPECT_EQ(layout->dataLength, real_data);

    // An unsaturated size is taken as written.
    auto small = make_wav({}, speech_like(100, 16000));
    write_file(wav_path(), small);
    FileDescriptor fd2 = open_for_reading(wav_path(), err);
    BufferedReader reader2(fd2.get());
    // The length given is 1000 bytes more than the file, yet the 200 bytes (100 samples) written
    // in the header are used.
    auto layout2 = read_wav_layout(reader2, small.size() + 1000);
    ASSERT_TRUE(layout2.ok());
    EXPECT_EQ(layout2->dataLength, 200u);
}

TEST_F(CompressorTest, SamePathsAreRefusedBeforeAnythingIsOpened) {
    write_file(wav_path(), make_wav({}, speech_like(3200, 16000)));
    const auto before = read_file(wav_path());
    // The same file spelled with a doubled slash is also refused.
    const fs::path spellings[] = {
        wav_path(),
        dir.path().string() + "//in.wav",
    };
    for (const fs::path& out : spellings) {
        auto result = compress_wav_to_opus(wav_path(), out);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "input and output paths must differ");
    }
    // Another name for the same file: "." components, a hard link, a symbolic link.
    fs::create_hard_link(wav_path(), dir / "hard.ogg");
    fs::create_symlink(wav_path(), dir / "soft.ogg");
    const fs::path others[] = {dir.path() / "." / "in.wav", dir / "hard.ogg", dir / "soft.ogg"};
    for (const fs::path& out : others) {
        SCOPED_TRACE(out.string());
        auto result = compress_wav_to_opus(wav_path(), out);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "input and output paths must differ");
    }
    // The input's bytes are unchanged after every refusal.
    EXPECT_EQ(read_file(wav_path()), before);
}

TEST_F(CompressorTest, OutputFoldersAreCreatedAndExistingFilesReplacedWhole) {
    const auto samples = speech_like(4000, 16000);
    write_file(wav_path(), make_wav({}, samples));
    const fs::path nested = dir / "a" / "b" / "out.ogg";
    auto first = compress_wav_to_opus(wav_path(), nested);
    ASSERT_TRUE(first.ok()) << first.error();
    // The junk is larger than the real output, so an in-place overwrite would leave trailing bytes
    // and fail the size check.
    write_text(nested, std::string(100000, 'x'));
    auto second = compress_wav_to_opus(wav_path(), nested);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(fs::file_size(nested), second->size);
    expect_decodes_to(nested, samples, 16000, dir.path());
    // Only the output is in its folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(nested.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(CompressorTest, MissingInputIsReported) {
    auto result = compress_wav_to_opus(dir / "none.wav", ogg_path());
    ASSERT_FALSE(result.ok());
    // rfind with position 0 tests only that the message begins with the prefix; the rest is not
    // checked.
    EXPECT_EQ(result.error().rfind("Failed to open WAV: ", 0), 0u) << result.error();
}

// Encoder failures carry the libopus description twice.
TEST_F(CompressorTest, EncoderFailuresAreReportedWithLibopusTexts) {
    struct FailingEncoder : OpusFrameEncoder {
        // Every status defaults to success; frames_before_failure counts the successful encodes
        // before encode returns encode_status.
        int bitrate_status = 0, lookahead_status = 0, encode_status = 0;
        int frames_before_failure = 0;
        int set_bitrate(std::int32_t) override { return bitrate_status; }
        int get_lookahead(std::int32_t& s) override {
            s = 104;
            return lookahead_status;
        }
        int encode(std::span<const std::int16_t>, std::span<std::uint8_t> p) override {
            if (frames_before_failure-- > 0) {
                p[0] = 0xF8;  // a valid one-byte packet would do for the page writer
                return 1;
            }
            return encode_status;
        }
    };
    write_file(wav_path(), make_wav({}, speech_like(3200, 16000)));
    struct Case {
        // A non-zero create_error makes the factory return it with a null encoder; the other
        // fields configure the FailingEncoder.
        int create_error, bitrate, lookahead, encode, frames_ok;
        std::string error;
    };
    // The -3 case fails after three good packets, so a failure in mid-stream must also leave no
    // output file; -99 has no libopus text and gets a generic one.
    const Case cases[] = {
        {-7, 0, 0, 0, 0,
         "Opus encoder init: Opus was unable to allocate memory: Opus was unable to allocate "
         "memory"},
        {0, -1, 0, 0, 0,
         "set bitrate: Passed argument violated Opus' specified requirements: Passed argument "
         "violated Opus' specified requirements"},
        {0, 0, -6, 0, 0,
         "get lookahead: Opus-type instance is in an invalid state: Opus-type instance is in an "
         "invalid state"},
        {0, 0, 0, -3, 3,
         "Opus encode: Internal error inside Opus occured: Internal error inside Opus occured"},
        {0, 0, 0, -99, 0,
         "Opus encode: Unknown libopus error code -99: Unknown libopus error code -99"},
    };
    for (const Case& c : cases) {
        CompressOptions options;
        // The factory captures c by reference and ignores the rate it is passed; it is only called
        // within this iteration.
        options.make_encoder = [&](std::uint32_t) -> EncoderCreation {
            if (c.create_error) return {nullptr, c.create_error};
            auto e = std::make_unique<FailingEncoder>();
            e->bitrate_status = c.bitrate;
            e->lookahead_status = c.lookahead;
            e->encode_status = c.encode;
            e->frames_before_failure = c.frames_ok;
            return {std::move(e), 0};
        };
        auto result = compress_wav_to_opus(wav_path(), ogg_path(), options);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        // No output file exists after any encoder failure.
        EXPECT_FALSE(fs::exists(ogg_path()));
    }
}

}  // namespace
}  // namespace velkin::finalize
