// Merging a session folder into a WAV file: header bytes, chunk placement on the timeline, the
// merge of the two streams, and folders damaged the way a crash leaves them.
#include "audio/finalize/session_merge.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/finalize/chunk_placement.h"
#include "audio/finalize/wav_format.h"
#include "session_folder_builder.h"
#include "test_support.h"

namespace velkin::finalize {
namespace {
using namespace testing;

// Builds the expected 44-byte canonical PCM header independently of the code under test, with a
// 16000 Hz rate and 16-bit samples. The byte rate is 32000 per channel and the block align is 2
// per channel, so mono gives 32000 and 2, and stereo gives 64000 and 4.
std::vector<std::uint8_t> header_bytes(std::uint32_t riff, std::uint16_t channels,
                                       std::uint32_t data) {
    std::vector<std::uint8_t> v = {'R', 'I', 'F', 'F'};
    // Pushes the value least significant byte first, as WAV fields are little-endian.
    auto u32 = [&](std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    u32(riff);
    for (char c : std::string("WAVEfmt ")) v.push_back(static_cast<std::uint8_t>(c));
    u32(16);
    u16(1);
    u16(channels);
    u32(16000);
    u32(32000u * channels);
    u16(static_cast<std::uint16_t>(2 * channels));
    u16(16);
    for (char c : std::string("data")) v.push_back(static_cast<std::uint8_t>(c));
    u32(data);
    return v;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(WavHeader, GoldenBytes) {
    // With no data the RIFF size is 36, the header's length minus its first 8 bytes. With 8 data
    // bytes it is 36 + 8 = 44.
    auto empty = build_wav_header(1, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(empty.begin(), empty.end()), header_bytes(36, 1, 0));
    auto stereo = build_wav_header(2, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(stereo.begin(), stereo.end()), header_bytes(44, 2, 8));
}

// The two size fields saturate; the data itself may be longer than 4 GiB.
TEST(WavHeader, SizeFieldsSaturate) {
    struct Case {
        std::uint64_t data;
        std::uint32_t riff, size;
    };
    // The RIFF size is the data size plus 36, saturated at 0xFFFFFFFF. A data size 37 below the
    // maximum gives 0xFFFFFFFE, 36 below gives exactly the maximum, and anything larger pins both
    // fields.
    const Case cases[] = {
        {0xFFFFFFFFull - 37, 0xFFFFFFFEu, 0xFFFFFFFFu - 37},
        {0xFFFFFFFFull - 36, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
        {0xFFFFFFFFull, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x100000000ull + 12345, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir / "h.wav";
        // The header is first written with a data size of 0 and then patched. The check below also
        // requires the patched bytes to equal a freshly built header for the same size.
        auto zero = build_wav_header(2, 0);
        write_file(path, zero);
        int err = 0;
        {
            // Patched in place, as at the end of a merge.
            FileDescriptor fd(::open(path.c_str(), O_RDWR));
            ASSERT_TRUE(fd.valid());
            ASSERT_TRUE(patch_wav_header(fd.get(), c.data).ok());
        }
        (void)err;
        auto bytes = read_file(path);
        EXPECT_EQ(bytes, header_bytes(c.riff, 2, c.size));
        auto built = build_wav_header(2, c.data);
        EXPECT_EQ(std::vector<std::uint8_t>(built.begin(), built.end()), bytes);
    }
}

TEST(WavHeader, DurationRoundsHalvesUp) {
    // A second holds 16000 frames, so a millisecond holds 16. Frames 8 = 0.5 ms rounds to 1, 24 =
    // 1.5 ms rounds to 2, and 16008 = 1000.5 ms rounds to 1001.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0},        {7, 0},        {8, 1},
        {23, 1},       {24, 2},       {16000, 1000},
        {16007, 1000}, {16008, 1001}, {57600000, 3600000}};
    for (auto [frames, ms] : cases) EXPECT_EQ(duration_ms_for_frames(frames), ms) << frames;
}

// ---- placement

ManifestChunk chunk(audio::AudioStream s, std::uint64_t offset, std::uint64_t bytes, double ms,
                    std::uint32_t rate = 16000) {
    // The rate defaults to 16000, the only rate the placement cases expect to be kept.
    return ManifestChunk{s, offset, bytes, rate, ms};
}

TEST(ChunkPlacement, TimelineTargets) {
    // Milliseconds map to sample indexes at 16 per ms: 2.5 ms is sample 40. Negative times and NaN
    // clamp to 0, and a huge time saturates at the int64 maximum rather than overflowing.
    const std::pair<double, std::int64_t> cases[] = {
        {-500, 0},
        {0, 0},
        {0.03125, 1},  // 0.5 sample rounds up
        {2.5, 40},
        {100, 1600},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
    };
    for (auto [ms, target] : cases) EXPECT_EQ(target_sample_for(ms), target) << ms;
}

TEST(ChunkPlacement, PlacementTable) {
    using audio::AudioStream;
    const auto In = AudioStream::Input;
    const auto Out = AudioStream::Output;
    struct Case {
        const char* name;
        std::vector<ManifestChunk> chunks;
        std::vector<ChunkPlacement> input;
    };
    // Each expected placement reads {start sample, sample count, byte offset}. For example, the
    // 4000 case: the first chunk ends at sample 1600, and the second targets 350 ms * 16 = 5600.
    // The gap is exactly 4000, so the second chunk is pulled back to 1600. One more sample of gap
    // (5601) is kept as silence.
    const Case cases[] = {
        {"back to back despite their times",
         {chunk(In, 0, 6400, 0), chunk(In, 6400, 6400, 100)},
         {{0, 3200, 0}, {3200, 3200, 6400}}},
        {"first chunk starts at its own time", {chunk(In, 0, 3200, 2000)}, {{32000, 1600, 0}}},
        {"a gap of exactly 4000 samples is closed",
         {chunk(In, 0, 3200, 0), chunk(In, 3200, 3200, 350)},  // target 5600 = 1600 + 4000
         {{0, 1600, 0}, {1600, 1600, 3200}}},
        {"a gap of 4001 samples stays silence",
         {chunk(In, 0, 3200, 0), chunk(In, 3200, 3200, 350.0625)},  // target 5601
         {{0, 1600, 0}, {5601, 1600, 3200}}},
        {"overlap is laid behind",
         {chunk(In, 0, 32000, 0), chunk(In, 32000, 3200, 100)},
         {{0, 16000, 0}, {16000, 1600, 32000}}},
        {"equal times keep manifest order",
         {chunk(In, 100, 2, 50), chunk(In, 200, 2, 50), chunk(In, 300, 2, 50)},
         {{800, 1, 100}, {801, 1, 200}, {802, 1, 300}}},
        {"sorted by time",
         {chunk(In, 6400, 3200, 10000), chunk(In, 0, 3200, 0), chunk(In, 3200, 3200, 100)},
         {{0, 1600, 0}, {1600, 1600, 3200}, {160000, 1600, 6400}}},
        {"other rates and chunks under 2 bytes are ignored; an odd byte is dropped",
         {chunk(In, 0, 3200, 0, 48000), chunk(In, 0, 0, 0), chunk(In, 0, 1, 0),
          chunk(In, 10, 3, 0)},
         {{0, 1, 10}}},
        {"the other stream is not this one's", {chunk(Out, 0, 3200, 0)}, {}},
        {"negative time counts as 0", {chunk(In, 0, 4, -500)}, {{0, 2, 0}}},
    };
    for (const Case& c : cases) {
        // Only chunks of the requested stream are placed, which is why the output-only case
        // expects an empty list.
        EXPECT_EQ(place_chunks(c.chunks, In), c.input) << c.name;
    }
}

// ---- merging folders

class MergeTest : public ::testing::Test {
  protected:
    // The session lives under dir/active_recordings/s1 and the output under dir/out. Both are
    // inside the same TempDir, so everything is removed together.
    MergeTest() : session(dir / "active_recordings" / "s1") {}
    Result<FinalizeWavResult> merge() { return finalize_wav(session.folder(), out()); }
    fs::path out() const { return dir / "out" / "rec.wav"; }
    TempDir dir;
    SessionFolderBuilder session;
};

TEST_F(MergeTest, GoldenMonoStereoAndOutputOnlyFiles) {
    {
        // Three mono samples make 6 data bytes: the RIFF size is 42 and the file is 44 + 6 = 50
        // bytes.
        session.chunk("input", {1, -2, 0x1234}, 0);
        auto r = merge();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(read_file(out()),
                  concat(header_bytes(42, 1, 6), {0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12}));
        EXPECT_EQ(r->channels, 1);
        EXPECT_EQ(r->size, 50u);
        EXPECT_EQ(r->inputChunks, 1u);
        EXPECT_EQ(r->outputChunks, 0u);
        EXPECT_EQ(r->path, out().string());
    }
    {
        // Adding an output chunk makes the file stereo, with input on the left and output on the
        // right. The output has only two samples, so the third frame's right sample is 0 and the
        // data grows to 3 frames * 4 bytes = 12.
        session.chunk("output", {3, 4}, 0);
        auto r = merge();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(read_file(out()),
                  concat(header_bytes(48, 2, 12),
                         {0x01, 0x00, 0x03, 0x00, 0xFE, 0xFF, 0x04, 0x00, 0x34, 0x12, 0, 0}));
        EXPECT_EQ(r->channels, 2);
        EXPECT_EQ(r->outputChunks, 1u);
    }
    {
        // With only an output stream the file is still stereo, and the left channel is all zeros.
        SessionFolderBuilder only_output(dir / "active_recordings" / "s2");
        only_output.chunk("output", {5, -6}, 0);
        auto r = finalize_wav(only_output.folder(), out());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(read_file(out()),
                  concat(header_bytes(44, 2, 8), {0, 0, 0x05, 0x00, 0, 0, 0xFA, 0xFF}));
        EXPECT_EQ(r->inputChunks, 0u);
    }
}

// The input starts at 2 s and the output at 2.5 s: the file begins at 2 s and the output's audio
// 8000 frames in.
TEST_F(MergeTest, StreamsShareOneTimeline) {
    const auto mic = ramp(3200, 1);
    const auto sys = ramp(3200, -7);
    // The output starts 500 ms after the input, which is 8000 frames. The file spans 8000 + 3200 =
    // 11200 frames, and 11200 / 16 = 700 ms.
    session.chunk("input", mic, 2000).chunk("output", sys, 2500);
    auto r = merge();
    ASSERT_TRUE(r.ok()) << r.error();
    WavFile wav = read_wav(out());
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.samples.size(), 2u * (8000 + 3200));
    for (std::size_t f = 0; f < 8000 + 3200; ++f) {
        const std::int16_t left = f < 3200 ? mic[f] : 0;
        const std::int16_t right = f >= 8000 ? sys[f - 8000] : 0;
        ASSERT_EQ(wav.samples[2 * f], left) << f;
        ASSERT_EQ(wav.samples[2 * f + 1], right) << f;
    }
    EXPECT_EQ(r->durationMs, 700u);
}

// Chunks longer than the merge window and chunks that straddle window edges come out whole.
TEST_F(MergeTest, ChunksAcrossMergeWindows) {
    const auto a = ramp(20000, 3);
    const auto b = ramp(15000, 11);
    // Chunk a covers samples 0..19999. Chunk b's time, 1250 ms * 16 = 20000, is exactly where a
    // ends, so b follows with no gap. The last chunk lands at 10000 ms = 160000, so the file holds
    // 160100 mono samples.
    session.chunk("input", a, 0).chunk("input", b, 1250).chunk("input", ramp(100, 5), 10000);
    auto r = merge();
    ASSERT_TRUE(r.ok()) << r.error();
    WavFile wav = read_wav(out());
    ASSERT_EQ(wav.samples.size(), 160000u + 100);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(wav.samples[i], a[i]) << i;
    for (std::size_t i = 0; i < b.size(); ++i) ASSERT_EQ(wav.samples[20000 + i], b[i]) << i;
    for (std::size_t i = 35000; i < 160000; ++i) ASSERT_EQ(wav.samples[i], 0) << i;
    EXPECT_EQ(wav.dataSize, 2u * 160100);
    EXPECT_EQ(r->inputChunks, 3u);
}

TEST_F(MergeTest, MissingPcmOfOneStreamIsSilence) {
    session.chunk("input", ramp(1600, 1), 0).chunk("output", ramp(1600, 2), 0);
    // Removing the PCM after the manifest is written leaves an output entry whose bytes cannot be
    // read. The merge still succeeds and writes that channel as silence.
    fs::remove(session.pcm_path("output"));
    ::testing::internal::CaptureStderr();
    auto r = merge();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->channels, 2);
    EXPECT_EQ(r->outputChunks, 1u);
    EXPECT_NE(
        log.find("[finalizer] PCM file missing: \"" + session.pcm_path("output").string() + "\""),
        std::string::npos)
        << log;
    WavFile wav = read_wav(out());
    for (std::size_t f = 0; f < 1600; ++f) ASSERT_EQ(wav.samples[2 * f + 1], 0);
}

// A chunk that runs past the end of its PCM file keeps the samples that are there; only the
// missing ones are silence.
TEST_F(MergeTest, TruncatedPcmKeepsTheBytesThatExist) {
    const auto first = ramp(1600, 1);
    const auto second = ramp(20000, 2);
    // The second chunk targets 100 ms = sample 1600, which is where the first ends, so the two are
    // contiguous.
    session.chunk("input", first, 0).chunk("input", second, 100);
    // Keeps the first chunk's 3200 bytes and only 5000 of the second chunk's 20000 samples. The
    // file still spans 1600 + 20000 = 21600 samples, and the rest is zeros.
    session.truncate_pcm("input", 3200 + 2 * 5000);
    ::testing::internal::CaptureStderr();
    auto r = merge();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    WavFile wav = read_wav(out());
    ASSERT_EQ(wav.samples.size(), 21600u);
    for (std::size_t i = 0; i < 1600; ++i) ASSERT_EQ(wav.samples[i], first[i]);
    for (std::size_t i = 0; i < 5000; ++i) ASSERT_EQ(wav.samples[1600 + i], second[i]) << i;
    for (std::size_t i = 6600; i < 21600; ++i) ASSERT_EQ(wav.samples[i], 0) << i;
    // One line per merge window whose read ran out: windows 0 and 1.
    EXPECT_NE(log.find("[finalizer] Truncated PCM near byte_offset=3200; continuing"),
              std::string::npos)
        << log;
    // The expected offsets imply merge windows of 16384 frames. The second window starts 16384 -
    // 1600 samples into the second chunk, so its read begins 2 bytes per sample past byte 3200.
    EXPECT_NE(log.find("[finalizer] Truncated PCM near byte_offset=" +
                       std::to_string(3200 + 2 * (16384 - 1600)) + "; continuing"),
              std::string::npos)
        << log;
}

// Manifest lines as a crash or another program leaves them: the good ones are read, the bad ones
// skipped (with a message when they are not JSON entries, silently otherwise).
TEST_F(MergeTest, ManifestLinesAreReadOneByOne) {
    const auto a = ramp(1600, 1);
    session.chunk("input", a, 0);
    // Built by hand rather than through `chunk`, so no PCM is written for it. The next call
    // appends the 3200 bytes it points at.
    const std::string second = manifest_line("input", 3200, 3200, 100);
    session.stray_pcm("input", ramp(1600, 2));
    session.manifest_text("\n   \n")
        .manifest_text("  " + second.substr(0, second.size() - 1) + "  \r\n")  // spaces, CR LF
        .manifest_text("{\"stream\":\"input\"} trailing\n")
        .manifest_text(second.substr(0, second.size() - 1) + " x\n")
        .manifest_text(manifest_line("Input", 0, 3200, 300))              // another stream: silent
        .manifest_text(manifest_line("inp\xff", 0, 3200, 300))            // not UTF-8: silent
        .manifest_text("\xC2\xA0" + manifest_line("output", 0, 3200, 0))  // NBSP before it
        .manifest_text("{\"stream\":\"input\",\"byteOff");                // cut off by the crash
    session.stray_pcm("output", ramp(1600, 3));
    ::testing::internal::CaptureStderr();
    auto r = merge();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    // Two input entries are kept: the first chunk, and the copy of `second` padded with spaces and
    // ending in CR LF. The only output entry is the line behind the NBSP, so outputChunks being 1
    // shows that line is read.
    EXPECT_EQ(r->inputChunks, 2u);
    EXPECT_EQ(r->outputChunks, 1u);
    const std::string message = "[finalizer] Skipping invalid manifest line in \"" +
                                session.manifest_path().string() + "\"";
    std::size_t count = 0;
    for (std::size_t at = log.find(message); at != std::string::npos;
         at = log.find(message, at + 1))
        ++count;
    // Three messages are expected. The JSON followed by "trailing", the entry followed by " x",
    // and the final cut-off line are the lines not covered by the silent cases.
    EXPECT_EQ(count, 3u) << log;
}

// A folder whose manifest is missing, empty or useless keeps its audio: each PCM file is placed
// from the start.
TEST_F(MergeTest, PcmWithoutManifestIsSalvaged) {
    const auto mic = ramp(5000, 1);
    const auto sys = ramp(3000, 2);
    session.stray_pcm("input", mic).stray_pcm("output", sys);
    const std::string manifests[] = {"<none>", "", "\n\n", "garbage\n",
                                     manifest_line("input", 0, 3200, 0, 48000)};
    for (const std::string& m : manifests) {
        SCOPED_TRACE(m);
        fs::remove(session.manifest_path());
        if (m != "<none>") write_text(session.manifest_path(), m);
        ::testing::internal::CaptureStderr();
        auto r = merge();
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->channels, 2);
        // 5000 frames / 16 = 312.5 ms, which rounds half up to 313.
        EXPECT_EQ(r->durationMs, 313u);  // 5000 frames
        WavFile wav = read_wav(out());
        ASSERT_EQ(wav.samples.size(), 10000u);
        for (std::size_t f = 0; f < 5000; ++f) {
            ASSERT_EQ(wav.samples[2 * f], mic[f]);
            ASSERT_EQ(wav.samples[2 * f + 1], f < 3000 ? sys[f] : 0);
        }
        EXPECT_NE(log.find("[finalizer] No usable manifest entries in"), std::string::npos);
    }
}

// Without any audio there is nothing to finalise: an error, and no file is written.
TEST_F(MergeTest, FolderWithoutAudioIsAnError) {
    // The old file's contents must survive a failed merge untouched.
    write_text(out(), "previous");
    const std::string expected = "No audio to finalize in \"" + session.folder().string() + "\"";
    auto empty = merge();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), expected);

    // The entry points at a PCM file that was never written, and the output PCM is empty. Together
    // they still leave no audio.
    session.manifest_text(manifest_line("input", 0, 3200, 0));  // PCM never written
    write_text(session.pcm_path("output"), "");                 // empty file
    ::testing::internal::CaptureStderr();
    auto no_pcm = merge();
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(no_pcm.ok());
    EXPECT_EQ(no_pcm.error(), expected);
    EXPECT_EQ(read_file(out()),
              std::vector<std::uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    // Exactly one entry in the output folder: the failed merge leaves no temporary file beside the
    // old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(out().parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(MergeTest, OutputReplacesAnExistingFileWhole) {
    session.chunk("input", ramp(1600, 1), 0);
    // A much larger old file. The new size of 44 + 3200 shows the result replaces it entirely
    // instead of overwriting its start.
    write_text(out(), std::string(500000, 'x'));
    auto r = merge();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fs::file_size(out()), 44u + 3200);
    EXPECT_EQ(std::distance(fs::directory_iterator(out().parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(MergeTest, UnreadableManifestIsAnError) {
    session.chunk("input", ramp(1600, 1), 0);
    fs::remove(session.manifest_path());
    // A directory at the manifest path makes reading it fail, which is reported as an error,
    // unlike a missing manifest.
    fs::create_directory(session.manifest_path());  // a folder where the file should be
    auto r = merge();
    ASSERT_FALSE(r.ok());
    // rfind with position 0 returns 0 only when the error starts with this prefix.
    EXPECT_EQ(r.error().rfind(
                  "Failed to read manifest \"" + session.manifest_path().string() + "\": ", 0),
              0u)
        << r.error();
    EXPECT_FALSE(fs::exists(out()));
}

}  // namespace
}  // namespace velkin::finalize
