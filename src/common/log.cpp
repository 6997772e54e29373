/*
 * Writes whole lines to standard output or error under one shared mutex and flushes after each
 * write.
 */
#include "common/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace velkin {
namespace {
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}
void write_line(std::FILE* f, std::string_view line) {
    // The line is built before locking, so the locked section is a single write and flush.
    std::string buf(line);
    buf.push_back('\n');
    std::lock_guard lock(log_mutex());
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fflush(f);
}
}  // namespace

void log_out(std::string_view line) { write_line(stdout, line); }
void log_err(std::string_view line) { write_line(stderr, line); }

}  // namespace velkin
