#include "app/setup_step.h"

#include <filesystem>
#include <thread>

#include "common/app_paths.h"

namespace velkin::app {

Status setup_app(AppRuntime&, bool) {
    // A left-over recording_spill folder goes, on a thread of its own, errors ignored.
    if (auto dir = resolve_app_data_dir()) {
        std::filesystem::path spill = *dir / "recording_spill";
        std::error_code ec;
        if (std::filesystem::symlink_status(spill, ec).type() !=
                std::filesystem::file_type::not_found &&
            !ec) {
            std::thread([spill] {
                std::error_code ignored;
                std::filesystem::remove_all(spill, ignored);
            }).detach();
        }
    }
    // The shell's part of the setup (platform line, sleep/wake observer, tray) joins here.
    return {};
}

}  // namespace velkin::app
