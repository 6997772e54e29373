// The three commands through the dispatcher: result records with their key order, and the path
// rules that keep the interface's paths inside the application data directory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/area_binders.h"
#include "commands/dispatcher.h"
#include "session_folder_builder.h"
#include "test_support.h"

namespace velkin::finalize {
namespace {
using namespace testing;

// Points XDG_DATA_HOME at a temporary home and calls the finalize commands through a real
// dispatcher, the way the interface does.
class FinalizeCommandsTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, so home exists before data_dir is built from
    // it, and the pools, registry and services exist before the dispatcher takes them.
    FinalizeCommandsTest()
        : blocking("blocking", 4),
          async("async", 4),
          dispatcher(registry, services, async),
          data_dir(home.path() / "com.quorvane.velkin-desktop-app"),
          session(data_dir / "active_recordings" / "s1") {
        // Any old value is saved so the destructor can put the environment back for later tests.
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) saved_xdg = old;
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        // The blocking pool is set before the finalize commands are bound.
        services.blocking = &blocking;
        bind_finalize_commands(registry, services);
    }
    // Restores the saved value, or removes the variable if there was none.
    ~FinalizeCommandsTest() override {
        if (saved_xdg) {
            ::setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    // Wraps a name and JSON arguments into a CommandRequest and waits for the dispatcher's result.
    Result<Json> call(const std::string& name, Json args) {
        CommandRequest request;
        request.name = name;
        request.payload = std::move(args);
        return invoke_blocking(dispatcher, std::move(request));
    }

    TempDir home;
    std::optional<std::string> saved_xdg;
    TaskPool blocking;
    TaskPool async;
    CommandRegistry registry;
    CoreServices services;
    Dispatcher dispatcher;
    fs::path data_dir;
    SessionFolderBuilder session;
};

TEST_F(FinalizeCommandsTest, ResultRecords) {
    // One second of input at 16 kHz, plus 800 output samples starting at 500 ms, which end at 550
    // ms inside that second. The WAV is therefore 16000 frames x 2 channels x 2 bytes = 64000
    // bytes plus a 44-byte header, which is 64044, and 1000 ms long.
    session.chunk("input", speech_like(16000, 16000), 0).chunk("output", ramp(800, 1), 500);
    const fs::path wav = data_dir / "local_recordings" / "a.wav";
    auto r = call("finalize_recording_wav",
                  {{"sessionDir", session.folder().string()}, {"outputWavPath", wav.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    // Comparing the whole dump checks the values and the key order together.
    EXPECT_EQ(r->dump(), "{\"path\":\"" + wav.string() +
                             "\",\"size\":64044,\"durationMs\":1000,\"channels\":2,"
                             "\"inputChunks\":1,\"outputChunks\":1}");

    const fs::path ogg = data_dir / "local_recordings" / "a.ogg";
    auto o = call("finalize_recording_ogg",
                  {{"sessionDir", session.folder().string()}, {"outputOggPath", ogg.string()}});
    ASSERT_TRUE(o.ok()) << o.error();
    std::vector<std::string> keys;
    // The keys are read in iteration order, so a reordered record fails even when every value is
    // right.
    for (auto it = o->begin(); it != o->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"path", "size", "durationMs", "channels", "inputChunks",
                                        "outputChunks", "mimeType", "opusFallback"}));
    EXPECT_EQ((*o)["path"], ogg.string());
    EXPECT_EQ((*o)["size"], fs::file_size(ogg));
    EXPECT_EQ((*o)["mimeType"], "audio/ogg");
    EXPECT_EQ((*o)["opusFallback"], false);
    EXPECT_EQ((*o)["channels"], 2);
    // The file is checked by the external opus tools, and decoding must give back the full 16000
    // samples.
    OpusCheck check = check_with_opus_tools(ogg, home.path());
    EXPECT_TRUE(check.opusinfoClean) << check.opusinfoOutput;
    EXPECT_EQ(check.decoded.size(), 16000u);

    const fs::path compressed = data_dir / "cache" / "b.ogg";
    auto c =
        call("compress_audio", {{"wavPath", wav.string()}, {"outputPath", compressed.string()}});
    ASSERT_TRUE(c.ok()) << c.error();
    keys.clear();
    for (auto it = c->begin(); it != c->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "size", "originalSize", "compressionRatio"}));
    // originalSize is the size of the WAV made above.
    EXPECT_EQ((*c)["originalSize"], 64044u);
    EXPECT_TRUE((*c)["compressionRatio"].is_number_float());
    OpusCheck check2 = check_with_opus_tools(compressed, home.path());
    EXPECT_TRUE(check2.opusinfoClean) << check2.opusinfoOutput;
    EXPECT_EQ(check2.decoded.size(), 16000u);
}

// Paths from the interface may only reach session folders in active_recordings and outputs in
// the application data directory, with their format's extension; nothing is written otherwise.
TEST_F(FinalizeCommandsTest, PathRules) {
    session.chunk("input", ramp(1600, 1), 0);
    TempDir outside;
    // A valid session folder outside the data directory, for the cases that must reject it.
    SessionFolderBuilder outside_session(outside.path() / "s9");
    outside_session.chunk("input", ramp(1600, 1), 0);
    fs::create_directories(data_dir / "local_recordings");
    // This link sits inside local_recordings but leads outside, so the output check must resolve
    // links instead of only comparing path text.
    fs::create_directory_symlink(outside.path(), data_dir / "local_recordings" / "escape");
    // The same applies to sessions: s8 sits inside active_recordings but points at the outside
    // session.
    fs::create_directory_symlink(outside_session.folder(), data_dir / "active_recordings" / "s8");

    const std::string active = "\"" + (data_dir / "active_recordings").string() + "\"";
    const std::string data = "\"" + data_dir.string() + "\"";
    const std::string good_session = session.folder().string();
    const std::string good_wav = (data_dir / "local_recordings" / "x.wav").string();
    const std::string good_ogg = (data_dir / "local_recordings" / "x.ogg").string();
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const std::string escape_dir = (data_dir / "active_recordings" / ".." / ".." / "..").string();
    const std::string dotdot_session =
        (data_dir / "active_recordings" / ".." / "local_recordings").string();
    const std::string via_link = (data_dir / "active_recordings" / "s8").string();
    const std::string escape_out = (data_dir / "local_recordings" / "escape" / "x.wav").string();
    const std::string dotdot_out = (data_dir / ".." / "x.ogg").string();
    const std::string outside_wav = (outside.path() / "x.wav").string();
    // Each case fails for one reason. Sessions outside active_recordings, the folder itself,
    // reached through "..", reached through a link, or empty are rejected. So are outputs outside
    // the data directory or through links or "..", a wrong or missing extension, and a missing
    // argument key.
    const Case cases[] = {
        {"finalize_recording_wav",
         {{"sessionDir", outside_session.folder().string()}, {"outputWavPath", good_wav}},
         "Session folder must be inside " + active + ": " +
             quoted(outside_session.folder().string())},
        {"finalize_recording_wav",
         {{"sessionDir", (data_dir / "active_recordings").string()}, {"outputWavPath", good_wav}},
         "Session folder must be inside " + active + ": " +
             quoted((data_dir / "active_recordings").string())},
        {"finalize_recording_wav",
         {{"sessionDir", dotdot_session}, {"outputWavPath", good_wav}},
         "Session folder must be inside " + active + ": " + quoted(dotdot_session)},
        {"finalize_recording_ogg",
         {{"sessionDir", via_link}, {"outputOggPath", good_ogg}},
         "Session folder must be inside " + active + ": " + quoted(via_link)},
        {"finalize_recording_wav",
         {{"sessionDir", ""}, {"outputWavPath", good_wav}},
         "Session folder must be inside " + active + ": \"\""},
        {"finalize_recording_wav",
         {{"sessionDir", good_session}, {"outputWavPath", outside_wav}},
         "Output path must be inside " + data + ": " + quoted(outside_wav)},
        {"finalize_recording_wav",
         {{"sessionDir", good_session}, {"outputWavPath", escape_out}},
         "Output path must be inside " + data + ": " + quoted(escape_out)},
        {"finalize_recording_ogg",
         {{"sessionDir", good_session}, {"outputOggPath", dotdot_out}},
         "Output path must be inside " + data + ": " + quoted(dotdot_out)},
        {"finalize_recording_wav",
         {{"sessionDir", good_session}, {"outputWavPath", good_ogg}},
         "Output path must end in .wav: " + quoted(good_ogg)},
        {"finalize_recording_ogg",
         {{"sessionDir", good_session}, {"outputOggPath", good_wav}},
         "Output path must end in .ogg: " + quoted(good_wav)},
        {"finalize_recording_ogg",
         {{"sessionDir", good_session},
          {"outputOggPath", data_dir.string() + "/local_recordings/"}},
         "Output path must end in .ogg: " + quoted(data_dir.string() + "/local_recordings/")},
        {"compress_audio",
         {{"wavPath", good_wav}, {"outputPath", outside.path() / "y.ogg"}},
         "Output path must be inside " + data + ": " + quoted((outside.path() / "y.ogg").string())},
        {"compress_audio",
         {{"wavPath", good_wav}, {"outputPath", good_wav}},
         "Output path must end in .ogg: " + quoted(good_wav)},
        {"finalize_recording_wav",
         {{"sessionDir", good_session}},
         "invalid args `outputWavPath` for command `finalize_recording_wav`: command "
         "finalize_recording_wav missing required key outputWavPath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto r = call(c.command, c.args);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    // Nothing was written outside: the outside folder still holds only s9.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    // None of the rejected calls created the valid output paths either.
    EXPECT_FALSE(fs::exists(good_wav));
    EXPECT_FALSE(fs::exists(good_ogg));

    // Upper-case extensions are the same format.
    auto upper = call("finalize_recording_wav",
                      {{"sessionDir", good_session},
                       {"outputWavPath", (data_dir / "local_recordings" / "X.WAV").string()}});
    // Extensions are compared without regard to case.
    EXPECT_TRUE(upper.ok()) << upper.error();
}

}  // namespace
}  // namespace velkin::finalize
