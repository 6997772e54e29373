/*
 * Keeps finalisation paths within their allowed roots. Each check resolves both the candidate and
 * its root to absolute, link-resolved, normalised forms, then compares them component by component
 * with is_strictly_inside. check_output_path also requires the extension, compared without regard
 * to case. A path that fails to resolve gets the same "must be inside" error as a path that lies
 * outside.
 */
#include "audio/finalize/output_path_rules.h"

#include <algorithm>
#include <cctype>

#include "audio/finalize/text_forms.h"

namespace velkin::finalize {
namespace fs = std::filesystem;

namespace {

// The absolute form with links resolved as far as the path exists and "." and ".." removed.
Result<fs::path> resolve(const fs::path& path) {
    if (path.empty()) return Error{"empty path"};
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return Error{ec.message()};
    // weakly_canonical resolves only the part of the path that exists and normalises the rest
    // lexically, so an output file that is not yet created can still be checked.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) return Error{ec.message()};
    return resolved;
}

bool ends_with_extension(const fs::path& path, const std::string& extension) {
    const std::string name = path.filename().string();
    const std::string suffix = "." + extension;
    // The comparison uses <=, so the name must have at least one character before the dot. With
    // "ogg", "a.ogg" (5 > 4) passes and ".ogg" is rejected.
    if (name.size() <= suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

// Every non-empty component of folder must match path in order, and path must still have a
// non-empty component left afterwards. "/a/b/c" is inside "/a/b"; "/a/b" is not, and neither is
// "/a/bc", because "bc" != "b".
bool is_strictly_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator of the folder
        if (p == path.end() || *p != *f) return false;
    }
    for (; p != path.end(); ++p)
        if (!p->empty()) return true;
    return false;
}

Status check_session_dir(const fs::path& session_dir, const fs::path& app_data_dir) {
    // The root is resolved the same way as the candidate, so links in the application data path do
    // not make the comparison fail.
    const fs::path active = app_data_dir / "active_recordings";
    auto root = resolve(active);
    auto dir = resolve(session_dir);
    if (!root || !dir || !is_strictly_inside(*dir, *root))
        return Error{"Session folder must be inside " + quote_path(active) + ": " +
                     quote_path(session_dir)};
    return {};
}

Status check_output_path(const fs::path& output, const fs::path& app_data_dir,
                         const std::string& extension) {
    auto root = resolve(app_data_dir);
    auto file = resolve(output);
    if (!root || !file || !is_strictly_inside(*file, *root))
        return Error{"Output path must be inside " + quote_path(app_data_dir) + ": " +
                     quote_path(output)};
    // The extension is tested on the resolved path, so for a link it is the target's name that
    // must carry it.
    if (!ends_with_extension(*file, extension))
        return Error{"Output path must end in ." + extension + ": " + quote_path(output)};
    return {};
}

}  // namespace velkin::finalize
