// The file operations of the session writer and of the folder repair, behind a small interface so
// that tests can make exactly one operation fail (a refused open, a full disk) while the rest of
// the session folder is real.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::audio {

// One open file. Closing happens when the object is destroyed (a close failure is ignored: the
// bytes were handed over by write_all, and durability is what sync_data is for).
class SessionFile {
  public:
    virtual ~SessionFile() = default;
    // Hands every byte to the operating system, repeating after partial and interrupted writes.
    virtual Status write_all(std::span<const std::uint8_t> bytes) = 0;
    // Forces the file's data to the disk (fdatasync).
    virtual Status sync_data() = 0;
};

class SessionFileOps {
  public:
    virtual ~SessionFileOps() = default;
    // Opens for appending, creating the file when it is missing.
    virtual Result<std::unique_ptr<SessionFile>> open_append(const std::filesystem::path& path) = 0;
    // Opens for writing, creating the file or truncating it to 0.
    virtual Result<std::unique_ptr<SessionFile>> open_replace(
        const std::filesystem::path& path) = 0;
    // Replaces `to` with `from` in one step.
    virtual Status rename_file(const std::filesystem::path& from,
                               const std::filesystem::path& to) = 0;
    // Makes a completed rename inside the folder durable.
    virtual Status sync_directory(const std::filesystem::path& path) = 0;
    virtual Status create_directories(const std::filesystem::path& path) = 0;
    virtual Status remove_file(const std::filesystem::path& path) = 0;
    virtual Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) = 0;
    virtual Result<std::uint64_t> file_size(const std::filesystem::path& path) = 0;
    // Sets the length of a file that exists (opened for writing only; a missing file fails).
    virtual Status truncate_existing(const std::filesystem::path& path, std::uint64_t length) = 0;
    // Opens for appending (creating the file when missing) and sets its length; added bytes read
    // as zeros.
    virtual Status extend_file(const std::filesystem::path& path, std::uint64_t length) = 0;
};

// The real implementation over POSIX calls. Error texts name the operation and the file, then the
// system's text and number: "write input.pcm: No space left on device (os error 28)".
std::shared_ptr<SessionFileOps> make_posix_session_file_ops();

// The text of a system error number in the form the file operations use.
std::string os_error_text(int error_number);

}  // namespace velkin::audio
