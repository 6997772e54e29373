// The folder repair after a failed write or a crash: the manifest loses only a partial last line,
// PCM files are never shortened, and lines that claim more than a file holds get silence.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/pipeline/session_format.h"
#include "audio/pipeline/session_repair.h"
#include "pipeline_test_support.h"

namespace velkin::audio {
namespace {

using testing::read_bytes;
using testing::read_text;
using testing::TempDir;

// The file is opened in binary mode, so "\r\n" and fill bytes such as 0x11 reach the disk
// unchanged. The temporary stream closes at the end of the statement, which puts the content on
// disk before repair reads it.
void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Builds one complete manifest line with its trailing newline. sampleRate and timelineStartMs are
// fixed, so the cases that use it differ only in stream, offset and length.
std::string line(const char* stream, std::uint64_t offset, std::uint64_t length) {
    return std::string(R"({"stream":")") + stream + R"(","byteOffset":)" + std::to_string(offset) +
           R"(,"byteLength":)" + std::to_string(length) +
           R"(,"sampleRate":16000,"timelineStartMs":0})" + "\n";
}

// Describes one folder before and after repair. The two counts are what repair_session_folder
// reports for each stream.
struct RepairCase {
    const char* name;
    std::string manifest;
    std::optional<std::size_t> input_size;  // nullopt: no input.pcm
    std::optional<std::size_t> output_size;
    std::string manifest_after;
    std::uint64_t input_count;
    std::uint64_t output_count;
    std::uint64_t input_size_after;  // 0 with no file expected
};

TEST(RepairSessionFolder, Table) {
    // Each stream covers bytes 0 to 3200, which matches the 3200-byte files in the first two
    // cases.
    const std::string two_lines = line("input", 0, 3200) + line("output", 0, 3200);
    // The expected counts follow the larger of the file size and the end of the last valid line.
    // For example, a 6400-byte input with lines reaching 9600 gives 9600, and a 12800-byte file
    // with lines reaching 9600 gives 12800.
    const RepairCase cases[] = {
        {"consistent folder is left alone", two_lines, 3200, 3200, two_lines, 3200, 3200, 3200},
        {"partial last line is cut", two_lines + R"({"stream":"input","byteOff)", 3200, 3200,
         two_lines, 3200, 3200, 3200},
        {"a single partial line empties the manifest", R"({"stream":"inp)", 100, std::nullopt, "",
         100, 0, 100},
        {"coverage beyond the file adds silence",
         line("input", 0, 3200) + line("input", 3200, 3200) + line("input", 6400, 3200), 6400,
         std::nullopt,
         line("input", 0, 3200) + line("input", 3200, 3200) + line("input", 6400, 3200), 9600, 0,
         9600},
        {"bytes beyond the coverage stay", line("input", 0, 9600), 12800, std::nullopt,
         line("input", 0, 9600), 12800, 0, 12800},
        {"missing PCM file is created up to the coverage", line("input", 0, 3200), std::nullopt,
         std::nullopt, line("input", 0, 3200), 3200, 0, 3200},
        {"fractional offset counts as 0 and a capitalised stream is skipped",
         R"({"stream":"output","byteOffset":1.5,"byteLength":3200})"
         "\n"
         R"({"stream":"Output","byteOffset":0,"byteLength":99999})"
         "\n",
         std::nullopt, std::nullopt,
         R"({"stream":"output","byteOffset":1.5,"byteLength":3200})"
         "\n"
         R"({"stream":"Output","byteOffset":0,"byteLength":99999})"
         "\n",
         0, 3200, 0},
        {"CRLF lines and junk lines", "not json\r\n" + line("output", 100, 100), std::nullopt, 0,
         "not json\r\n" + line("output", 100, 100), 0, 200, 0},
        {"invalid UTF-8 covers nothing", "\xff\xfe\n" + line("input", 0, 3200), 10, std::nullopt,
         "\xff\xfe\n" + line("input", 0, 3200), 10, 0, 10},
    };
    auto files = make_posix_session_file_ops();
    // Each case gets a fresh TempDir, so no file carries over from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path() / kManifestFile, c.manifest);
        // Input is filled with 0x11 and output with 0x22, so the byte check can tell original
        // bytes from zeros that repair adds.
        if (c.input_size)
            write_file(dir.path() / kInputPcmFile, std::string(*c.input_size, '\x11'));
        if (c.output_size)
            write_file(dir.path() / kOutputPcmFile, std::string(*c.output_size, '\x22'));

        auto counts = repair_session_folder(*files, dir.path());
        EXPECT_EQ(read_text(dir.path() / kManifestFile), c.manifest_after);
        EXPECT_EQ(counts.input, c.input_count);
        EXPECT_EQ(counts.output, c.output_count);
        // A zero size means no input file is expected, so the byte check is skipped.
        if (c.input_size_after > 0) {
            auto bytes = read_bytes(dir.path() / kInputPcmFile);
            ASSERT_EQ(bytes.size(), c.input_size_after);
            // Bytes below the original size must stay 0x11 and bytes past it must be zero. With no
            // input.pcm at the start, every byte must be zero, as in the missing-file case where
            // all 3200 bytes are silence.
            std::size_t original = c.input_size.value_or(0);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], i < original ? 0x11 : 0x00) << "byte " << i;
        }
    }
}

// Without a manifest, repair creates neither a manifest nor input.pcm. It still reports the
// existing 640-byte output.pcm as the output count.
TEST(RepairSessionFolder, MissingManifestLeavesPcmAlone) {
    TempDir dir;
    write_file(dir.path() / kOutputPcmFile, std::string(640, '\x01'));
    auto files = make_posix_session_file_ops();
    auto counts = repair_session_folder(*files, dir.path());
    EXPECT_EQ(counts.input, 0u);
    EXPECT_EQ(counts.output, 640u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kManifestFile));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kInputPcmFile));
}

}  // namespace
}  // namespace velkin::audio
