/*
 * Merges a session into a WAV and then tries to encode it as Ogg Opus, keeping the WAV when that
 * fails. replace_extension derives the temporary and fallback names from the requested Ogg path.
 * finalize_ogg copies the merge record into its result and then sets path, size and type from
 * whichever file remains.
 */
#include "audio/finalize/finalize_ogg.h"

#include "audio/finalize/posix_file.h"
#include "audio/finalize/text_forms.h"
#include "common/log.h"

namespace velkin::finalize {
namespace fs = std::filesystem;

fs::path replace_extension(const fs::path& path, const std::string& extension) {
    std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A name whose only dot is its first character keeps its whole text, so .ogg becomes
    // .ogg.tmp.wav.
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return path.parent_path() / (name + "." + extension);
}

Result<FinalizeOggResult> finalize_ogg(const fs::path& session_dir, const fs::path& output_ogg,
                                       const CompressOptions& options) {
    // For rec.ogg these are rec.tmp.wav and rec.wav.
    const fs::path temp_wav = replace_extension(output_ogg, "tmp.wav");
    const fs::path fallback_wav = replace_extension(output_ogg, "wav");

    auto wav = finalize_wav(session_dir, temp_wav);
    if (!wav) return std::move(wav).take_error();

    FinalizeOggResult result;
    static_cast<FinalizeWavResult&>(result) = *wav;

    auto compressed = compress_wav_to_opus(temp_wav, output_ogg, options);
    std::error_code ignored;
    // An encode that reports success but writes zero bytes takes the fallback path.
    if (compressed && compressed->size > 0) {
        fs::remove(temp_wav, ignored);
        result.path = compressed->path;
        result.size = compressed->size;
        result.mimeType = "audio/ogg";
        result.opusFallback = false;
        return result;
    }

    const std::string reason = compressed ? "compressor produced an empty file (" +
                                                std::to_string(compressed->size) + " bytes)"
                                          : compressed.error();
    log_err("[finalizer] Opus encode failed, keeping merged WAV: " + reason);
    // Removes any partial Ogg file before the WAV takes its place.
    fs::remove(output_ogg, ignored);
    if (auto s = rename_durably(temp_wav, fallback_wav); !s)
        return Error{"Failed to move fallback WAV into place: " + s.error()};
    result.path = to_utf8_lossy(fallback_wav.native());
    // The size comes from the merge record, since renaming does not change the file.
    result.size = wav->size;
    result.mimeType = "audio/wav";
    result.opusFallback = true;
    return result;
}

}  // namespace velkin::finalize
