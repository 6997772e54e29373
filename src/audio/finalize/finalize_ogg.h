// Finalising a session folder into Ogg Opus: merge into a temporary WAV beside the requested
// file, compress it, and keep the WAV in place of the Ogg file when the encode fails.
#pragma once

#include <filesystem>
#include <string>

#include "audio/finalize/opus_compressor.h"
#include "audio/finalize/session_merge.h"

namespace velkin::finalize {

// The merged file's record, then what became of the encoding.
struct FinalizeOggResult : FinalizeWavResult {
    std::string mimeType;
    bool opusFallback = false;
};

// `path` with the extension of its last component replaced by `extension` (given without the
// leading dot). The extension is the text after the last dot unless that dot starts the name;
// a name without one gets the new extension appended: rec.ogg -> rec.tmp.wav, rec ->
// rec.tmp.wav, a.b.ogg -> a.b.tmp.wav, .ogg -> .ogg.tmp.wav.
std::filesystem::path replace_extension(const std::filesystem::path& path,
                                        const std::string& extension);

Result<FinalizeOggResult> finalize_ogg(const std::filesystem::path& session_dir,
                                       const std::filesystem::path& output_ogg,
                                       const CompressOptions& options = {});

}  // namespace velkin::finalize
