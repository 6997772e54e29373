/*
 * Implements the test helpers: a temporary directory deleted with its contents, file operations
 * that wrap the POSIX ones and check each open, write, sync and rename against armed faults, and
 * small file readers with a PCM ramp generator. Each opened file is wrapped in FaultyFile, which
 * keeps a reference to its FaultyFileOps, so the ops object must outlive every file it opened.
 * Faults, call counts and the write block all sit behind one mutex, so the writer thread and the
 * test thread can both use them.
 */
#include "pipeline_test_support.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velkin::audio::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velkin-pipeline-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards the pattern holds the created
    // path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

class FaultyFile final : public SessionFile {
  public:
    FaultyFile(std::unique_ptr<SessionFile> real, FaultyFileOps& ops, std::string name)
        : real_(std::move(real)), ops_(ops), name_(std::move(name)) {}
    Status write_all(std::span<const std::uint8_t> bytes) override {
        // The block is honoured before the fault check, so a released write can still fail
        // afterwards.
        ops_.wait_if_blocked(name_);
        if (auto st = ops_.check(FaultyFileOps::Op::Write, name_); !st) return st;
        return real_->write_all(bytes);
    }
    Status sync_data() override {
        if (auto st = ops_.check(FaultyFileOps::Op::Sync, name_); !st) return st;
        return real_->sync_data();
    }

  private:
    std::unique_ptr<SessionFile> real_;
    FaultyFileOps& ops_;
    std::string name_;
};

}  // namespace

void FaultyFileOps::fail(Op op, std::string file_name, int error_number, int times) {
    std::lock_guard lock(mutex_);
    // check uses the first armed fault that matches, so faults are used in the order they were
    // added.
    faults_.push_back({op, std::move(file_name), error_number, times});
}

void FaultyFileOps::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void FaultyFileOps::block_writes(std::string file_name) {
    std::lock_guard lock(mutex_);
    blocked_file_ = std::move(file_name);
}

void FaultyFileOps::release_writes() {
    {
        std::lock_guard lock(mutex_);
        blocked_file_.clear();
    }
    // Notifying after the lock is released wakes every write waiting on the old name.
    released_.notify_all();
}

void FaultyFileOps::wait_if_blocked(const std::string& file_name) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return blocked_file_ != file_name; });
}

int FaultyFileOps::calls(Op op, const std::string& file_name) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find({op, file_name});
    return it == calls_.end() ? 0 : it->second;
}

Status FaultyFileOps::check(Op op, const std::string& file_name) {
    std::lock_guard lock(mutex_);
    // The call is counted before faults are examined, so failed calls count too.
    ++calls_[{op, file_name}];
    for (auto& fault : faults_) {
        if (fault.op != op || fault.file_name != file_name || fault.remaining == 0) continue;
        // A negative count is never decremented, so that fault is permanent. A count of 1 fails
        // once, drops to 0 and is skipped from then on.
        if (fault.remaining > 0) --fault.remaining;
        return Error{"injected " + file_name + ": " + os_error_text(fault.error_number)};
    }
    return {};
}

Result<std::unique_ptr<SessionFile>> FaultyFileOps::open_append(const fs::path& path) {
    // Faults match the bare file name, so the same name fails in any session folder.
    const auto name = path.filename().string();
    if (auto st = check(Op::OpenAppend, name); !st) return std::move(st).take_error();
    auto file = real_->open_append(path);
    if (!file) return file;
    return std::unique_ptr<SessionFile>(
        std::make_unique<FaultyFile>(std::move(*file), *this, name));
}

Result<std::unique_ptr<SessionFile>> FaultyFileOps::open_replace(const fs::path& path) {
    const auto name = path.filename().string();
    if (auto st = check(Op::OpenReplace, name); !st) return std::move(st).take_error();
    auto file = real_->open_replace(path);
    if (!file) return file;
    return std::unique_ptr<SessionFile>(
        std::make_unique<FaultyFile>(std::move(*file), *this, name));
}

Status FaultyFileOps::rename_file(const fs::path& from, const fs::path& to) {
    // Keyed by the destination, so renaming session.json.tmp matches "session.json".
    if (auto st = check(Op::Rename, to.filename().string()); !st) return st;
    return real_->rename_file(from, to);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check after the deadline, so a condition that became true at the edge still passes.
    return condition();
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::string text = read_text(path);
    return {text.begin(), text.end()};
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    // getline drops '\n' but keeps '\r', and a final line without a newline is still returned.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::uint8_t> ramp_bytes(std::uint32_t first, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    // Little-endian, low byte first: first=1, count=4 gives 01 00 02 00. An odd count leaves the
    // final byte zero, and samples wrap at 65536.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        auto value = static_cast<std::uint16_t>(first + i / 2);
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        out[i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return out;
}

}  // namespace velkin::audio::testing
