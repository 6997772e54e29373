// A write buffer in front of one session file: small writes gather in memory and reach the
// operating system when the buffer fills or when the owner writes it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/pipeline/session_file_ops.h"

namespace velkin::audio {

inline constexpr std::size_t kSessionFileBufferBytes = 8192;

class BufferedFileWriter {
  public:
    explicit BufferedFileWriter(std::unique_ptr<SessionFile> file,
                                std::size_t capacity = kSessionFileBufferBytes);

    // A write that does not fit into the free part of the buffer first writes the buffer out;
    // then a write of at least the buffer's size goes straight to the file, a smaller one into
    // the emptied buffer.
    Status write(std::span<const std::uint8_t> bytes);
    // Hands the buffered bytes to the operating system. After a failure the buffer is emptied all
    // the same: part of it may have reached the file, and writing it again would duplicate that
    // part (a manifest line twice); the repair after a failure sorts out what is on disk.
    Status write_out();
    // write_out, then forces the file's data to the disk.
    Status sync();

  private:
    std::unique_ptr<SessionFile> file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace velkin::audio
