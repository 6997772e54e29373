// Commands finalize_recording_wav, finalize_recording_ogg and compress_audio. Each checks its
// paths against the application data directory, then runs the work on the blocking pool.
#include "audio/finalize/finalize_ogg.h"
#include "audio/finalize/opus_compressor.h"
#include "audio/finalize/output_path_rules.h"
#include "audio/finalize/result_records.h"
#include "audio/finalize/session_merge.h"
#include "commands/area_binders.h"
#include "common/app_paths.h"

namespace velkin {
namespace {
namespace fs = std::filesystem;

// The resolver's error is passed on with a prefix that names the step.
Result<fs::path> app_data_dir() {
    auto dir = resolve_app_data_dir();
    if (!dir) return Error{"Failed to resolve app data dir: " + dir.error()};
    return dir;
}

// The data directory, the session folder and the output path are all checked before any merging,
// and the first failure returns that check's error unchanged.
Result<Json> finalize_recording_wav(const fs::path& session_dir, const fs::path& output) {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::move(data_dir).take_error();
    if (auto s = finalize::check_session_dir(session_dir, *data_dir); !s)
        return std::move(s).take_error();
    if (auto s = finalize::check_output_path(output, *data_dir, "wav"); !s)
        return std::move(s).take_error();
    auto result = finalize::finalize_wav(session_dir, output);
    if (!result) return std::move(result).take_error();
    // Turns the merge record into the command's Json reply.
    return finalize::write_finalize_wav_result(*result);
}

Result<Json> finalize_recording_ogg(const fs::path& session_dir, const fs::path& output) {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::move(data_dir).take_error();
    if (auto s = finalize::check_session_dir(session_dir, *data_dir); !s)
        return std::move(s).take_error();
    if (auto s = finalize::check_output_path(output, *data_dir, "ogg"); !s)
        return std::move(s).take_error();
    // A failed encode is no error here, since finalize_ogg falls back to the WAV and says so in
    // its record.
    auto result = finalize::finalize_ogg(session_dir, output);
    if (!result) return std::move(result).take_error();
    return finalize::write_finalize_ogg_result(*result);
}

// Only the output path is checked against the data directory; the input WAV goes to the compressor
// as given.
Result<Json> compress_audio(const fs::path& wav, const fs::path& output) {
    auto data_dir = app_data_dir();
    if (!data_dir) return std::move(data_dir).take_error();
    if (auto s = finalize::check_output_path(output, *data_dir, "ogg"); !s)
        return std::move(s).take_error();
    auto result = finalize::compress_wav_to_opus(wav, output);
    if (!result) return std::move(result).take_error();
    return finalize::write_compression_result(*result);
}

}  // namespace

// Services are captured by reference, so they must outlive the bound handlers; the paths are
// copied into each task, which can then run after the handler returns.
void bind_finalize_commands(CommandRegistry& registry, CoreServices& services) {
    registry.bind("finalize_recording_wav", [&services](const CommandArgs& args, CommandContext&) {
        fs::path session_dir = args.text("sessionDir");
        fs::path output = args.text("outputWavPath");
        // Both finalize commands use the same task label.
        return run_blocking<Json>(*services.blocking, "finalize task",
                                  [=] { return finalize_recording_wav(session_dir, output); });
    });
    registry.bind("finalize_recording_ogg", [&services](const CommandArgs& args, CommandContext&) {
        fs::path session_dir = args.text("sessionDir");
        fs::path output = args.text("outputOggPath");
        return run_blocking<Json>(*services.blocking, "finalize task",
                                  [=] { return finalize_recording_ogg(session_dir, output); });
    });
    registry.bind("compress_audio", [&services](const CommandArgs& args, CommandContext&) {
        fs::path wav = args.text("wavPath");
        fs::path output = args.text("outputPath");
        return run_blocking<Json>(*services.blocking, "compress task",
                                  [=] { return compress_audio(wav, output); });
    });
}

}  // namespace velkin
