// Finalising into Ogg Opus: the temporary and fallback names, a real encode that decodes back to
// the merged recording, and the fallback to the merged WAV when the encoder fails.
#include "audio/finalize/finalize_ogg.h"

#include <gtest/gtest.h>

#include "session_folder_builder.h"
#include "test_support.h"

namespace velkin::finalize {
namespace {
using namespace testing;

TEST(FinalizeOgg, ExtensionTable) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/d/rec.ogg", "tmp.wav", "/d/rec.tmp.wav"},
        {"/d/rec.ogg", "wav", "/d/rec.wav"},
        {"/d/rec", "tmp.wav", "/d/rec.tmp.wav"},
        {"/d/a.b.ogg", "tmp.wav", "/d/a.b.tmp.wav"},
        {"/d/.ogg", "tmp.wav", "/d/.ogg.tmp.wav"},
        {"/d.x/rec", "wav", "/d.x/rec.wav"},
        {"rec.ogg", "wav", "rec.wav"},
    };
    for (auto [path, ext, expected] : cases)
        EXPECT_EQ(replace_extension(path, ext), fs::path(expected)) << path << " " << ext;
}

class FinalizeOggTest : public ::testing::Test {
  protected:
    FinalizeOggTest() : session(dir / "active_recordings" / "s1") {}
    fs::path ogg() const { return dir / "local_recordings" / "rec.ogg"; }
    TempDir dir;
    SessionFolderBuilder session;
};

// Two streams of speech in 100 ms chunks with a pause: the Ogg file decodes to the merged
// recording's length, and to its sound (the mono mix of both channels).
TEST_F(FinalizeOggTest, EncodesTheMergedRecording) {
    const auto mic = speech_like(16000 * 3, 16000, 11);
    const auto sys = speech_like(16000 * 2, 16000, 12);
    for (std::size_t at = 0; at < mic.size(); at += 1600) {
        // Half a second of pause after the first second of microphone audio.
        const std::uint64_t ms = at / 16 + (at >= 16000 ? 500 : 0);
        session.chunk("input",
                      {mic.begin() + static_cast<std::ptrdiff_t>(at),
                       mic.begin() + static_cast<std::ptrdiff_t>(at + 1600)},
                      ms);
    }
    for (std::size_t at = 0; at < sys.size(); at += 1600)
        session.chunk("output",
                      {sys.begin() + static_cast<std::ptrdiff_t>(at),
                       sys.begin() + static_cast<std::ptrdiff_t>(at + 1600)},
                      at / 16 + 200);

    auto r = finalize_ogg(session.folder(), ogg());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->mimeType, "audio/ogg");
    EXPECT_FALSE(r->opusFallback);
    EXPECT_EQ(r->path, ogg().string());
    EXPECT_EQ(r->size, fs::file_size(ogg()));
    EXPECT_EQ(r->channels, 2);
    EXPECT_EQ(r->inputChunks, 30u);
    EXPECT_EQ(r->outputChunks, 20u);
    EXPECT_EQ(r->durationMs, 3500u);
    EXPECT_FALSE(fs::exists(replace_extension(ogg(), "tmp.wav")));
    EXPECT_FALSE(fs::exists(replace_extension(ogg(), "wav")));

    // The merged timeline, mixed down as the compressor does.
    std::vector<std::int16_t> expected(16000 * 3 + 8000, 0);
    for (std::size_t i = 0; i < mic.size(); ++i) {
        const std::size_t f = i < 16000 ? i : i + 8000;
        const std::size_t s = f >= 3200 && f - 3200 < sys.size() ? f - 3200 : sys.size();
        expected[f] = static_cast<std::int16_t>((mic[i] + (s < sys.size() ? sys[s] : 0)) / 2);
    }
    for (std::size_t s = 0; s < sys.size(); ++s) {
        const std::size_t f = s + 3200;
        if (f >= 16000 && f < 24000) expected[f] = static_cast<std::int16_t>(sys[s] / 2);
    }
    OpusCheck check = check_with_opus_tools(ogg(), dir.path());
    EXPECT_TRUE(check.opusinfoClean) << check.opusinfoOutput;
    ASSERT_EQ(check.decoded.size(), expected.size());
    EXPECT_GE(spectral_snr_db(expected, check.decoded), 20);
    EXPECT_LE(std::abs(best_alignment_lag(expected, check.decoded, 400)), 8);
}

// An encoder that cannot encode: the merged WAV is kept under the fallback name, replacing an
// older one, and a stale Ogg file of the same name is removed.
TEST_F(FinalizeOggTest, FallsBackToTheMergedWavWhenTheEncoderFails) {
    struct BrokenEncoder : OpusFrameEncoder {
        int set_bitrate(std::int32_t) override { return 0; }
        int get_lookahead(std::int32_t& s) override {
            s = 104;
            return 0;
        }
        int encode(std::span<const std::int16_t>, std::span<std::uint8_t>) override { return -3; }
    };
    CompressOptions broken;
    broken.make_encoder = [](std::uint32_t) -> EncoderCreation {
        return {std::make_unique<BrokenEncoder>(), 0};
    };
    const auto mic = ramp(4800, 1);
    session.chunk("input", mic, 0);
    write_text(ogg(), "stale ogg");
    write_text(replace_extension(ogg(), "wav"), "older wav");

    ::testing::internal::CaptureStderr();
    auto r = finalize_ogg(session.folder(), ogg(), broken);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    const fs::path wav = replace_extension(ogg(), "wav");
    EXPECT_EQ(r->path, wav.string());
    EXPECT_EQ(r->mimeType, "audio/wav");
    EXPECT_TRUE(r->opusFallback);
    EXPECT_EQ(r->size, 44u + 9600);
    EXPECT_EQ(r->channels, 1);
    EXPECT_EQ(r->durationMs, 300u);
    EXPECT_FALSE(fs::exists(ogg()));
    EXPECT_FALSE(fs::exists(replace_extension(ogg(), "tmp.wav")));
    EXPECT_EQ(read_wav(wav).samples, mic);
    EXPECT_NE(log.find("[finalizer] Opus encode failed, keeping merged WAV: Opus encode: Internal "
                       "error inside Opus occured: Internal error inside Opus occured"),
              std::string::npos)
        << log;
    // Only the fallback WAV is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(ogg().parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(FinalizeOggTest, MergeErrorsAreReturnedUnchanged) {
    auto r = finalize_ogg(session.folder(), ogg());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No audio to finalize in \"" + session.folder().string() + "\"");
    EXPECT_FALSE(fs::exists(ogg().parent_path()) && !fs::is_empty(ogg().parent_path()));
}

}  // namespace
}  // namespace velkin::finalize
