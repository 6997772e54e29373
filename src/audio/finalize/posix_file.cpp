// POSIX file helpers: every call retries interrupted system calls and turns errno into the
// system's text.
#include "audio/finalize/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velkin::finalize {
namespace fs = std::filesystem;

// The system's text for the number, followed by " (os error N)".
std::string errno_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

namespace {
// Must be called right after the failing call, before anything else can change errno.
Error last_error() {
    return Error{errno_text(errno)};
}

// An empty parent means the current folder.
void sync_folder(const fs::path& folder) {
    // Makes a rename durable. Some file systems refuse fsync on folders; the rename itself has
    // happened, so that is not reported.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

// The self-move check keeps reset() from closing the descriptor it is about to take over.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FileDescriptor open_for_reading(const fs::path& path, int& error_number) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // errno is read right after the loop. On failure the returned FileDescriptor holds -1 and
    // error_number holds the cause; on success error_number is 0.
    error_number = fd < 0 ? errno : 0;
    return FileDescriptor(fd);
}

Result<std::uint64_t> file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_error();
    return static_cast<std::uint64_t>(st.st_size);
}

// pread does not move the file position. Short reads are collected until the buffer is full, and a
// count below buffer.size() is returned only at end of file.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Partial writes are resumed from where they stopped until every byte is written.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The device and inode pair identifies a file whatever name it is reached by, which is how an
// output that is the input under another name is detected.
Result<FileIdentity> identity_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_error();
    return FileIdentity{st.st_dev, st.st_ino};
}

// Any stat failure, including a missing file, gives nullopt. stat follows links.
std::optional<FileIdentity> identity_of_path(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// ---- BufferedReader

Result<std::size_t> BufferedReader::refill() {
    for (;;) {
        // A read of 0 leaves filled_ at 0, which read_full takes as end of file. file_position_
        // tracks the kernel offset, which is the end of the buffered data.
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        filled_ = static_cast<std::size_t>(n);
        consumed_ = 0;
        file_position_ += filled_;
        return filled_;
    }
}

// Serves bytes from the buffer. When the buffer is empty and at least a buffer's worth is still
// wanted, it reads straight into out; otherwise it refills the buffer. It returns fewer bytes than
// asked only at end of file.
Result<std::size_t> BufferedReader::read_full(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (consumed_ == filled_) {
            // Large reads bypass the buffer.
            if (out.size() - done >= buffer_.size()) {
                ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return last_error();
                }
                if (n == 0) break;
                done += static_cast<std::size_t>(n);
                file_position_ += static_cast<std::uint64_t>(n);
                continue;
            }
            auto n = refill();
            if (!n) return std::move(n).take_error();
            if (*n == 0) break;
        }
        // Copies as much as both the buffer and the request allow.
        std::size_t take = std::min(filled_ - consumed_, out.size() - done);
        std::memcpy(out.data() + done, buffer_.data() + consumed_, take);
        consumed_ += take;
        done += take;
    }
    return done;
}

Status BufferedReader::read_exact(std::span<std::uint8_t> out) {
    auto n = read_full(out);
    if (!n) return std::move(n).take_error();
    if (*n < out.size()) return Error{kUnexpectedEof};
    return {};
}

// A skip within the buffered bytes only advances consumed_. A longer skip seeks to position() +
// count, which discards the buffer.
Status BufferedReader::skip(std::uint64_t count) {
    std::uint64_t buffered = filled_ - consumed_;
    if (count <= buffered) {
        consumed_ += static_cast<std::size_t>(count);
        return {};
    }
    return seek(position() + count);
}

Status BufferedReader::seek(std::uint64_t position) {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return last_error();
    // The buffer is emptied so that no bytes from before the seek are served.
    filled_ = consumed_ = 0;
    file_position_ = position;
    return {};
}

// ---- BufferedWriter

Status BufferedWriter::write(std::span<const std::uint8_t> bytes) {
    // Buffered bytes are flushed first when the new bytes would not fit beside them, which keeps
    // the output in order. Writes of at least kCapacity bytes then go straight to the file.
    if (buffer_.size() + bytes.size() > kCapacity) {
        if (auto s = flush(); !s) return s;
    }
    if (bytes.size() >= kCapacity) return write_all(fd_, bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

Status BufferedWriter::flush() {
    if (buffer_.empty()) return {};
    // The buffer is cleared even when the write fails.
    auto s = write_all(fd_, buffer_);
    buffer_.clear();
    return s;
}

// ---- TemporaryOutput

TemporaryOutput::TemporaryOutput(FileDescriptor fd, fs::path temporary_path, fs::path final_path)
    : fd_(std::move(fd)),
      temporary_path_(std::move(temporary_path)),
      final_path_(std::move(final_path)) {}

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : fd_(std::move(other.fd_)),
      temporary_path_(std::move(other.temporary_path_)),
      final_path_(std::move(other.final_path_)),
      committed_(other.committed_) {
    // Marking the moved-from object committed keeps its destructor from deleting the file the new
    // object now owns.
    other.committed_ = true;  // the moved-from object no longer owns the file
}

// An uncommitted output is closed and its temporary file removed, with errors ignored.
TemporaryOutput::~TemporaryOutput() {
    if (committed_) return;
    fd_.reset();
    std::error_code ignored;
    fs::remove(temporary_path_, ignored);
}

Result<TemporaryOutput> TemporaryOutput::create(const fs::path& final_path) {
    // A hidden name in the same folder, so the final rename never crosses file systems.
    fs::path folder = final_path.parent_path();
    std::string pattern =
        (folder / ("." + final_path.filename().string() + ".partXXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively. For
    // "/data/out.ogg" the pattern is "/data/.out.ogg.partXXXXXX".
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return last_error();
    // mkostemp creates the file 0600; outputs get the usual 0644.
    ::fchmod(fd, 0644);
    return TemporaryOutput(FileDescriptor(fd), fs::path(name.data()), final_path);
}

Status TemporaryOutput::sync() {
    if (::fsync(fd_.get()) != 0) return last_error();
    return {};
}

Status TemporaryOutput::commit() {
    // release() hands the descriptor to close, so the destructor will not close it again. EINTR
    // from close is not treated as a failure.
    if (::close(fd_.release()) != 0 && errno != EINTR) return last_error();
    if (auto s = rename_durably(temporary_path_, final_path_); !s) return s;
    // committed_ is set only after the rename succeeds, so if the rename fails the destructor
    // still removes the temporary file.
    committed_ = true;
    return {};
}

// On POSIX, rename replaces an existing `to` in one step. The parent folder is then synced so the
// new name survives a crash.
Status rename_durably(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    sync_folder(to.parent_path());
    return {};
}

}  // namespace velkin::finalize
