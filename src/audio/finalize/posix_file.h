// Thin wrappers over POSIX file descriptors for finalisation and compression: exact reads at an
// offset, a small buffered reader and writer, file identity, and the temporary-file-then-rename
// step that puts a finished output in place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::finalize {

// The system's description of an errno value.
std::string errno_text(int error_number);

// What a read that met the end of the file before a fixed-size field was complete reports.
inline constexpr const char* kUnexpectedEof = "failed to fill whole buffer";

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

  private:
    int fd_ = -1;
};

// Opens an existing file for reading. On failure the errno value is returned in `error_number`.
FileDescriptor open_for_reading(const std::filesystem::path& path, int& error_number);

Result<std::uint64_t> file_size(int fd);

// Reads up to `buffer.size()` bytes at `offset`, stopping early only at the end of the file;
// interrupted reads are retried. Returns the bytes read.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

// Writes every byte, retrying partial and interrupted writes.
Status write_all(int fd, std::span<const std::uint8_t> bytes);
Status write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Device and inode of an open file and of a path (following links); used to tell whether an
// output would replace one of the inputs under another name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
Result<FileIdentity> identity_of(int fd);
// None when nothing exists at `path`.
std::optional<FileIdentity> identity_of_path(const std::filesystem::path& path);

// Sequential reads through an 8192-byte buffer, with relative skips and absolute seeks.
class BufferedReader {
  public:
    static constexpr std::size_t kCapacity = 8192;
    explicit BufferedReader(int fd) : fd_(fd), buffer_(kCapacity) {}

    // Fills `out` completely, or fails with kUnexpectedEof when the file ends first.
    Status read_exact(std::span<std::uint8_t> out);
    // Reads until `out` is full or the file ends; returns the bytes read.
    Result<std::size_t> read_full(std::span<std::uint8_t> out);
    // Moves `count` bytes forward; moving past the end of the file is no failure by itself.
    Status skip(std::uint64_t count);
    Status seek(std::uint64_t position);
    std::uint64_t position() const { return file_position_ - (filled_ - consumed_); }

  private:
    Result<std::size_t> refill();

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t filled_ = 0;
    std::size_t consumed_ = 0;
    std::uint64_t file_position_ = 0;  // offset of the byte after the buffered ones
};

// Writes through an 8192-byte buffer; a write of at least the buffer's size goes straight to the
// file once the buffer is empty.
class BufferedWriter {
  public:
    static constexpr std::size_t kCapacity = 8192;
    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }

    Status write(std::span<const std::uint8_t> bytes);
    Status flush();

  private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
};

// A new, empty file beside `final_path`, removed again when dropped unless committed. Outputs
// are written here and renamed over `final_path` only when complete, so a failure never leaves a
// half-written file under the name the caller asked for, nor destroys the file that was there.
class TemporaryOutput {
  public:
    // Creates the file in `final_path`'s folder (which must exist).
    static Result<TemporaryOutput> create(const std::filesystem::path& final_path);
    ~TemporaryOutput();
    TemporaryOutput(TemporaryOutput&&) noexcept;
    TemporaryOutput& operator=(TemporaryOutput&&) = delete;

    int fd() const { return fd_.get(); }
    const std::filesystem::path& temporary_path() const { return temporary_path_; }

    // Forces the contents to the disk.
    Status sync();
    // Closes the file, renames it over the final path and makes the rename durable.
    Status commit();

  private:
    TemporaryOutput(FileDescriptor fd, std::filesystem::path temporary_path,
                    std::filesystem::path final_path);

    FileDescriptor fd_;
    std::filesystem::path temporary_path_;
    std::filesystem::path final_path_;
    bool committed_ = false;
};

// Renames `from` over `to` and makes the rename durable in `to`'s folder.
Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace velkin::finalize
