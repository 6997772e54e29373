/*
 * Buffers writes to one session file in a heap array of `capacity_` bytes: write gathers bytes,
 * write_out hands them to the file and empties the buffer, and sync adds a data sync.
 */
#include "audio/pipeline/buffered_file_writer.h"

#include <cstring>

namespace velkin::audio {

BufferedFileWriter::BufferedFileWriter(std::unique_ptr<SessionFile> file, std::size_t capacity)
    : file_(std::move(file)), buffer_(new std::uint8_t[capacity]), capacity_(capacity) {}

Status BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
    // Compares against the free space, which cannot underflow since used_ never exceeds capacity_;
    // e.g. with capacity 8192, used 8000 and a 300-byte write, the 8000 bytes go out first.
    if (bytes.size() > capacity_ - used_) {
        if (auto st = write_out(); !st) return st;
    }
    if (bytes.size() >= capacity_) return file_->write_all(bytes);
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
}

Status BufferedFileWriter::write_out() {
    if (used_ == 0) return {};
    auto st = file_->write_all({buffer_.get(), used_});
    used_ = 0;
    return st;
}

Status BufferedFileWriter::sync() {
    if (auto st = write_out(); !st) return st;
    return file_->sync_data();
}

}  // namespace velkin::audio
