// export_recording_assets: files handed over as Base64 texts packed into one zip archive on the
// Desktop or at a validated output path. The archive is built in memory and written to a
// temporary file beside the target, which is renamed over the target only when every entry
// decoded and the whole archive was written: a failure never leaves a partial archive and never
// replaces an existing file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace velkin::system {

struct ExportFile {
    std::string filename;  // the name inside the archive, possibly with folder parts
    std::string data;      // the content in Base64
};

// One `entries` element: an object with the texts `filename` and `data` (other keys ignored).
// Errors are the JSON reader's: "missing field `data`", "invalid type: ..., expected a string".
Result<ExportFile> read_export_file(const Json& value);
// The whole `entries` array; an error names the argument and the command.
Result<std::vector<ExportFile>> read_export_files(const Json& entries, const std::string& command);

// One part of an entry name: none for "", "." and "..", and for parts of dots only; control
// characters, "/" and "\" removed, characters that cannot stand in a file name on common
// systems ("<>:"|?*") made "-", white space trimmed; none when nothing is left.
std::optional<std::string> sanitize_entry_name(std::string_view part);
// The archive entry name for a caller's file name ("attachment.pdf" when nothing usable is
// left, or when it begins at a root or a drive).
std::string entry_name_for(std::string_view filename);
// Names made distinct, ignoring ASCII letter case as many file systems do: a repeat gets
// " (2)", " (3)", ... before the extension of its last part.
std::vector<std::string> distinct_entry_names(const std::vector<std::string>& names);

// MS-DOS date and time of a local time; 1980-01-01 00:00:00 outside what they can hold.
struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;
};
DosTime dos_time_from_unix_ms(std::int64_t unix_ms);

struct ExportRequest {
    std::string zip_name;
    std::vector<ExportFile> entries;
    std::optional<std::string> output_path;  // none: the Desktop
};

// Answers the written archive's path.
Result<std::string> export_recording_assets(const ExportRequest& request,
                                            const std::function<std::int64_t()>& now_ms);

}  // namespace velkin::system
