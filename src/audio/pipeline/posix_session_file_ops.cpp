// Session file operations over POSIX file descriptors. Every call names its file in the error
// text so that a persistence report tells the user which file the disk refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "audio/pipeline/session_file_ops.h"

namespace velkin::audio {

// Puts the strerror text before the number, e.g. errno 2 on Linux gives "No such file or directory
// (os error 2)".
std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

namespace {

namespace fs = std::filesystem;

// Only the file name goes into the message, not the full path: for a path ending in dir/b.pcm the
// text starts "write b.pcm: ".
Error os_error(const char* operation, const fs::path& path, int error_number) {
    return Error{std::string(operation) + " " + path.filename().string() + ": " +
                 os_error_text(error_number)};
}

class PosixSessionFile final : public SessionFile {
  public:
    PosixSessionFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    // The object owns the descriptor and closes it on destruction; copying is deleted so that two
    // objects never close the same descriptor.
    ~PosixSessionFile() override { ::close(fd_); }
    PosixSessionFile(const PosixSessionFile&) = delete;
    PosixSessionFile& operator=(const PosixSessionFile&) = delete;

    Status write_all(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        // write may accept fewer bytes than asked, so the loop advances `done` until every byte is
        // written; on EINTR it retries the same range.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return os_error("write", path_, errno);
            }
            // A zero-byte write would make the loop spin forever, so it is reported as an EIO
            // error.
            if (n == 0) return os_error("write", path_, EIO);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    Status sync_data() override {
        // fdatasync pushes the file's data and the metadata needed to read it back to the disk; it
        // is retried only on EINTR.
        while (::fdatasync(fd_) != 0) {
            if (errno != EINTR) return os_error("sync", path_, errno);
        }
        return {};
    }

  private:
    int fd_;
    fs::path path_;
};

Result<std::unique_ptr<SessionFile>> open_with(const fs::path& path, int flags) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of child processes; the 0644 mode applies only when
        // O_CREAT creates a new file.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return os_error("open", path, errno);
    // From here the PosixSessionFile owns the descriptor and closes it when destroyed.
    return std::unique_ptr<SessionFile>(std::make_unique<PosixSessionFile>(fd, path));
}

// Takes ownership of fd and closes it on every path; errno is saved first because close may
// overwrite it.
Status truncate_fd(int fd, const fs::path& path, std::uint64_t length) {
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    int saved = errno;
    ::close(fd);
    if (rc != 0) return os_error("truncate", path, saved);
    return {};
}

class PosixSessionFileOps final : public SessionFileOps {
  public:
    Result<std::unique_ptr<SessionFile>> open_append(const fs::path& path) override {
        // O_APPEND places every write at the file's current end, whatever its length when opened.
        return open_with(path, O_WRONLY | O_CREAT | O_APPEND);
    }

    Result<std::unique_ptr<SessionFile>> open_replace(const fs::path& path) override {
        // O_TRUNC empties an existing file; start_session relies on this to reset the manifest.
        return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
    }

    Status rename_file(const fs::path& from, const fs::path& to) override {
        // The error text names the destination path, not the source.
        if (::rename(from.c_str(), to.c_str()) != 0) return os_error("rename", to, errno);
        return {};
    }

    Status sync_directory(const fs::path& path) override {
        // Opening the directory itself and calling fsync on it makes changes to its entries, such
        // as a preceding rename, durable.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return os_error("open", path, errno);
        int rc = ::fsync(fd);
        int saved = errno;
        ::close(fd);
        if (rc != 0) return os_error("sync", path, saved);
        return {};
    }

    Status create_directories(const fs::path& path) override {
        std::error_code ec;
        fs::create_directories(path, ec);
        // Takes the text and number from std::error_code; an existing folder is not an error for
        // create_directories.
        if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
        return {};
    }

    Status remove_file(const fs::path& path) override {
        if (::unlink(path.c_str()) != 0) return os_error("remove", path, errno);
        return {};
    }

    Result<std::vector<std::uint8_t>> read_file(const fs::path& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return os_error("open", path, errno);
        std::vector<std::uint8_t> data;
        // Reads in 64 KiB pieces through a stack buffer until read returns 0 at end of file,
        // retrying on EINTR.
        std::uint8_t chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                int saved = errno;
                ::close(fd);
                return os_error("read", path, saved);
            }
            if (n == 0) break;
            data.insert(data.end(), chunk, chunk + n);
        }
        ::close(fd);
        return data;
    }

    Result<std::uint64_t> file_size(const fs::path& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return os_error("stat", path, errno);
        // st_size is the file's length in bytes at the moment of the stat call.
        return static_cast<std::uint64_t>(st.st_size);
    }

    Status truncate_existing(const fs::path& path, std::uint64_t length) override {
        // Opens without O_CREAT, so a missing file fails with an open error rather than being
        // created.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return os_error("open", path, errno);
        return truncate_fd(fd, path, length);
    }

    Status extend_file(const fs::path& path, std::uint64_t length) override {
        // O_CREAT creates a missing file; ftruncate then sets the length exactly, adding zero
        // bytes when length exceeds the current size and cutting the file when it is smaller.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return os_error("open", path, errno);
        return truncate_fd(fd, path, length);
    }
};

}  // namespace

std::shared_ptr<SessionFileOps> make_posix_session_file_ops() {
    return std::make_shared<PosixSessionFileOps>();
}

}  // namespace velkin::audio
