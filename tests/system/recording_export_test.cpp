/*
 * Tests export_recording_assets, which decodes base64 entries sent to a command and writes them
 * into a zip archive on the Desktop or at a chosen path. Local helpers read the result in two
 * ways: through libzip, and by walking the raw central directory for fields libzip does not
 * expose, such as the DOS timestamp, the flags and the exact Deflate bytes. The fixture points
 * HOME at a temporary folder and fixes the time zone and clock, so paths and archive times are
 * predictable. The tests cover entry-name cleaning, archive naming, failure atomicity, output-path
 * rules, argument errors and DOS time clamping.
 */
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <ctime>

#include "system/recording_export.h"
#include "test_support.h"

namespace velkin::system {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Standard base64 with '=' padding: each full group of three bytes becomes four 6-bit symbols, and
// a trailing one or two bytes give "xx==" or "xxx="; "x" encodes as "eA==".
std::string base64(const std::string& bytes) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The loop stops before an incomplete group, so the 0-2 remaining bytes are handled below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
    }
    if (bytes.size() - i == 1) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out +=
            {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Text that compresses differently at different Deflate levels.
std::string varied_text() {
    static const char* words[] = {"meeting", "notes",   "action", "item", "velkin", "recording",
                                  "summary", "decided", "follow", "up",   "budget", "owner"};
    std::string text;
    // A fixed seed and a linear congruential step make the text the same on every run. Different
    // bit ranges of the state pick the word, the sentence break and the optional number.
    unsigned state = 12345;
    while (text.size() < 200000) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 12];
        text += (state >> 8) % 7 == 0 ? ".\n" : " ";
        if ((state >> 4) % 5 == 0) text += std::to_string(state % 1000);
    }
    return text;
}

// Negative window bits give raw Deflate with no zlib header or trailer, which is the form a zip
// entry stores. A deflateBound-sized buffer lets a single Z_FINISH call finish.
std::string raw_deflate(const std::string& data, int level, int mem_level) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, mem_level, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Reads a little-endian field of 2 or 4 bytes starting at the given offset.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The central directory as written, field by field.
struct CentralEntry {
    std::string name;
    unsigned made_by_system, flags, method, time, date;
    std::uint32_t external_attributes;
    std::string compressed;  // the entry's stored data
};

// The end-of-central-directory record is found by the last occurrence of its signature; the entry
// count sits at offset 10 and the directory offset at 16. Each header is 46 fixed bytes followed
// by name, extra and comment.
std::vector<CentralEntry> central_directory(const std::string& archive) {
    const auto eocd = archive.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(eocd, std::string::npos);
    const unsigned count = le(archive, eocd + 10, 2);
    std::size_t at = le(archive, eocd + 16, 4);
    std::vector<CentralEntry> entries;
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(le(archive, at, 4), 0x02014b50u);
        CentralEntry e;
        // Byte 5 is the high byte of "version made by", which names the host system; 3 is Unix.
        e.made_by_system = static_cast<unsigned char>(archive[at + 5]);
        e.flags = le(archive, at + 8, 2);
        e.method = le(archive, at + 10, 2);
        e.time = le(archive, at + 12, 2);
        e.date = le(archive, at + 14, 2);
        const auto compressed_size = le(archive, at + 20, 4);
        const auto name_len = le(archive, at + 28, 2), extra_len = le(archive, at + 30, 2),
                   comment_len = le(archive, at + 32, 2);
        e.external_attributes = le(archive, at + 38, 4);
        const auto local = le(archive, at + 42, 4);
        e.name = archive.substr(at + 46, name_len);
        // Data starts after the 30-byte local header and its own name and extra fields, whose
        // lengths may differ from the central copy.
        const auto data_at = local + 30 + le(archive, local + 26, 2) + le(archive, local + 28, 2);
        e.compressed = archive.substr(data_at, compressed_size);
        entries.push_back(e);
        at += 46 + name_len + extra_len + comment_len;
    }
    return entries;
}

// Every entry's name and content, read back through libzip.
std::vector<std::pair<std::string, std::string>> read_back(const fs::path& path) {
    int error = 0;
    // ZIP_CHECKCONS also makes libzip check the archive's consistency. Every entry must use
    // Deflate and carry Unix attributes 0x81A40000, which is regular-file mode 0644 in the high 16
    // bits.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system,
                                         &attributes);
        EXPECT_EQ(system, ZIP_OPSYS_UNIX);
        EXPECT_EQ(attributes, 0x81A40000u);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        std::string content(st.size, '\0');
        EXPECT_EQ(zip_fread(file, content.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);
        out.emplace_back(st.name, content);
    }
    zip_close(archive);
    return out;
}

// A home with Desktop and Documents, a clock at a known instant and a known time zone.
class RecordingExportTest : public ::testing::Test {
  protected:
    // Only Documents is created, so the export itself has to create Desktop. tzset makes the C
    // library read the new TZ before any local-time conversion.
    void SetUp() override {
        fs::create_directories(home / "Documents");
        env.set("HOME", home.string())
            .set("XDG_CONFIG_HOME", (home / ".config").string())
            .set("TZ", "XYZ-3");  // three hours east of UTC
        ::tzset();
    }
    void TearDown() override { ::tzset(); }

    Result<Json> export_files(const std::string& zip_name, const Json& entries,
                              const Json& output_path = nullptr) {
        Json args = {{"zipName", zip_name}, {"entries", entries}};
        // outputPath is sent only when a value is given, so the default call leaves the key out
        // and the archive goes to the Desktop.
        if (!output_path.is_null() || output_path.is_string()) args["outputPath"] = output_path;
        return harness.invoke("export_recording_assets", args);
    }
    std::vector<std::string> files_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    // The home path is canonical so expected paths compare equal to the resolved paths the command
    // returns.
    fs::path home = fs::canonical(dir.path());
    fs::path desktop = home / "Desktop";
    ScopedEnv env;
    ManualClock clock{1'700'000'000'000};  // 2023-11-14 22:13:20 UTC
    testing::FakeSystem fake;
    // The harness gets the fixed clock, so every entry's timestamp comes from it.
    testing::CommandHarness harness{fake.services(), &clock};
};

TEST_F(RecordingExportTest, ArchiveReadsBackWithItsEntriesOptionsAndContents) {
    const std::string notes = varied_text();
    const std::string summary =
        "Zusammenfassung \xE2\x80\x94 \xC3\x9C"
        "bersicht\n";
    auto answer = export_files(
        "Meeting notes",
        Json::array({
            {{"filename", "folder\\sub\\notes.txt"}, {"data", base64(notes)}, {"ignored", 1}},
            {{"filename",
              "Notizen/\xC3\x9C"
              "bersicht.txt"},
             {"data", base64(summary)}},
            {{"filename", "empty.bin"}, {"data", ""}},
        }));
    ASSERT_TRUE(answer.ok()) << answer.error();
    const fs::path archive_path = desktop / "Meeting notes.zip";
    EXPECT_EQ(*answer, archive_path.string());

    auto entries = read_back(archive_path);
    ASSERT_EQ(entries.size(), 3u);
    // Backslashes in entry names become '/', unknown fields such as "ignored" are accepted, and
    // empty data gives an empty entry.
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"folder/sub/notes.txt", notes}));
    EXPECT_EQ(entries[1].first,
              "Notizen/\xC3\x9C"
              "bersicht.txt");
    EXPECT_EQ(entries[1].second, summary);
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"empty.bin", ""}));

    const auto central = central_directory(read_file(archive_path));
    ASSERT_EQ(central.size(), 3u);
    for (const auto& e : central) {
        EXPECT_EQ(e.method, 8u) << e.name;
        EXPECT_EQ(e.made_by_system, 3u) << e.name;  // Unix
        EXPECT_EQ(e.external_attributes, 0x81A40000u) << e.name;
        EXPECT_EQ(e.flags & 1u, 0u) << e.name;  // not encrypted
        // Local time: 2023-11-15 01:13:20 at UTC+3.
        EXPECT_EQ(e.time, (1u << 11) | (13u << 5) | 10u) << e.name;
        EXPECT_EQ(e.date, (43u << 9) | (11u << 5) | 15u) << e.name;
    }
    EXPECT_EQ(central[0].flags & 0x800u, 0u);      // an ASCII name needs no UTF-8 flag
    EXPECT_EQ(central[1].flags & 0x800u, 0x800u);  // a non-ASCII name is flagged UTF-8
    // The stored stream is zlib's Deflate at level 6, and this text tells the levels apart.
    const std::string level6[] = {raw_deflate(notes, 6, 8), raw_deflate(notes, 6, 9)};
    // Either memLevel is accepted, so the check pins only the level: bytes from levels 1 or 9 must
    // differ.
    EXPECT_TRUE(central[0].compressed == level6[0] || central[0].compressed == level6[1]);
    for (int other : {1, 9})
        for (int mem : {8, 9}) EXPECT_NE(central[0].compressed, raw_deflate(notes, other, mem));
}

// Dot segments and control characters are removed, and '?', '<' and '>' become '-'. Absolute,
// drive-prefixed, empty or all-dot names fall back to "attachment.pdf". Duplicates are found
// ignoring case and get " (n)" before the extension, keeping their own case.
TEST_F(RecordingExportTest, EntryNamesAreCleanedAndMadeDistinct) {
    Json entries = Json::array();
    for (const char* name :
         {"../../x.txt", "a/./b", "/etc/passwd", "C:\\x.txt", "", " / .. / ", "Report.txt",
          "report.txt", "REPORT.TXT", "What? <draft>.md", "dots/.../file", "ctl\x01name\x7f.txt",
          ".hidden", " \xC2\xA0spaced\xE3\x80\x80/in.txt"})
        entries.push_back({{"filename", name}, {"data", "eA=="}});
    auto answer = export_files("names", entries);
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::vector<std::string> names;
    for (const auto& [name, content] : read_back(desktop / "names.zip")) {
        names.push_back(name);
        EXPECT_EQ(content, "x");
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"x.txt", "a/b", "attachment.pdf", "attachment (2).pdf",
                                        "attachment (3).pdf", "attachment (4).pdf", "Report.txt",
                                        "report (2).txt", "REPORT (3).TXT", "What- -draft-.md",
                                        "dots/file", "ctlname.txt", ".hidden", "spaced/in.txt"}));
}

// An existing ".zip" suffix in any case is kept. Blank names and ".." use "recording-export.zip".
// '/', '\\' and ':' become '-', a tab becomes a space, and runs of four and three spaces both
// shrink to two.
TEST_F(RecordingExportTest, ArchiveNamesOnTheDesktop) {
    const std::pair<std::string, std::string> rows[] = {
        {"Meeting notes", "Meeting notes.zip"}, {"Notes.ZIP", "Notes.ZIP"},
        {"", "recording-export.zip"},           {"   ", "recording-export.zip"},
        {"..", "recording-export.zip"},         {"a/b\\c:d", "a-b-c-d.zip"},
        {"tab\tname", "tab name.zip"},          {"four    three   end", "four  three  end.zip"},
    };
    for (const auto& [zip_name, file_name] : rows) {
        auto answer = export_files(zip_name, Json::array());
        ASSERT_TRUE(answer.ok()) << zip_name << ": " << answer.error();
        EXPECT_EQ(*answer, (desktop / file_name).string());
        EXPECT_TRUE(fs::is_regular_file(desktop / file_name)) << file_name;
    }
    // No entries: still an archive that readers open.
    EXPECT_TRUE(read_back(desktop / "recording-export.zip").empty());
    // 22 bytes is an end-of-central-directory record with no entries and no comment.
    EXPECT_EQ(fs::file_size(desktop / "recording-export.zip"), 22u);
}

// A bad entry anywhere fails the whole export before any file is written, so an existing archive
// of that name survives and no partial or temporary file is left behind.
TEST_F(RecordingExportTest, BadEntryLeavesNoArchiveAndKeepsTheOldOne) {
    write_file(desktop / "keep.zip", "previous archive");
    auto answer = export_files("keep", Json::array({{{"filename", "a.txt"}, {"data", "YQ=="}},
                                                    {{"filename", "dir\\b.txt"}, {"data", "YQ"}}}));
    ASSERT_FALSE(answer.ok());
    // The error names the entry by its original filename, backslashes included.
    EXPECT_EQ(answer.error(), "Could not decode dir\\b.txt: Invalid padding");
    EXPECT_EQ(read_file(desktop / "keep.zip"), "previous archive");
    EXPECT_EQ(files_in(desktop), std::vector<std::string>{"keep.zip"});

    answer = export_files("fresh", Json::array({{{"filename", "a"}, {"data", "Y Q=="}}}));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Could not decode a: Invalid symbol 32, offset 1.");
    EXPECT_EQ(files_in(desktop), std::vector<std::string>{"keep.zip"});

    // A good export replaces the old file whole.
    answer = export_files("keep", Json::array({{{"filename", "a.txt"}, {"data", "YQ=="}}}));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(read_back(desktop / "keep.zip").size(), 1u);
    EXPECT_EQ(files_in(desktop), std::vector<std::string>{"keep.zip"});
}

// A chosen path is resolved through existing folders only: "sub/.." fails because "sub" is
// missing, while "folder/.." resolves to Documents, and the archive name argument is then ignored.
TEST_F(RecordingExportTest, ChosenOutputPaths) {
    const std::string one_entry = R"([{"filename":"a.txt","data":"YQ=="}])";
    const Json entries = Json::parse(one_entry);
    fs::create_directories(home / "Documents" / "folder");
    fs::create_directories(dir.path() / ".." / (dir.path().filename().string() + "-outside"));

    auto accepted = export_files("ignored name", entries,
                                 (home / "Documents" / "sub" / ".." / "x.zip").string());
    EXPECT_FALSE(accepted.ok());  // "sub" does not exist
    accepted = export_files("ignored name", entries,
                            (home / "Documents" / "folder" / ".." / "x.zip").string());
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    EXPECT_EQ(*accepted, (home / "Documents" / "x.zip").string());
    EXPECT_EQ(read_back(home / "Documents" / "x.zip").size(), 1u);
    EXPECT_FALSE(fs::exists(desktop / "ignored name.zip"));

    const std::pair<std::string, std::string> failures[] = {
        {"", "Output path cannot be empty."},
        {(home / "Documents" / "folder").string(), "Failed to create zip file: Is a directory"},
        {(home / "Documents" / "missing" / "x.zip").string(), "Parent directory does not exist."},
        {"/etc/velkin-export.zip",
         "Output path must be inside Desktop, Documents, or your home directory."},
    };
    for (const auto& [path, text] : failures) {
        auto answer = export_files("n", entries, path);
        ASSERT_FALSE(answer.ok()) << path;
        EXPECT_EQ(answer.error(), text) << path;
    }
    // The failed attempts left nothing behind in Documents.
    EXPECT_EQ(files_in(home / "Documents"), (std::vector<std::string>{"folder", "x.zip"}));
}

// A regular file where Desktop should be makes folder creation fail; without HOME the desktop
// cannot be located at all.
TEST_F(RecordingExportTest, DesktopThatCannotBeCreated) {
    write_file(desktop, "a file in the way");
    auto answer = export_files("n", Json::array());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind("Failed to prepare desktop folder: ", 0), 0u) << answer.error();
    env.set("HOME", std::nullopt);
    EXPECT_EQ(export_files("n", Json::array()).error(), "Unable to locate the desktop directory.");
}

// Malformed entries are rejected while the arguments are decoded, with the command and field named
// before the cause, and no archive is created.
TEST_F(RecordingExportTest, MalformedEntriesFailTheArgument) {
    const std::pair<const char*, const char*> rows[] = {
        {R"([{"filename":"a"}])", "missing field `data`"},
        {R"([{"data":"YQ=="}])", "missing field `filename`"},
        {R"([{"filename":1,"data":"YQ=="}])", "invalid type: integer `1`, expected a string"},
        {R"([{"filename":"a","data":null}])", "invalid type: null, expected a string"},
    };
    for (const auto& [entries, cause] : rows) {
        auto answer = export_files("n", Json::parse(entries));
        ASSERT_FALSE(answer.ok()) << entries;
        EXPECT_EQ(
            answer.error(),
            std::string("invalid args `entries` for command `export_recording_assets`: ") + cause);
    }
    EXPECT_FALSE(fs::exists(desktop / "n.zip"));
}

// Times before 1980 or past the DOS range fall back to 1980-01-01 00:00:00, which is date 0x21
// (year offset 0, month 1, day 1) and time 0. DOS seconds count in twos, so 00:00:01 stores a time
// of 0.
TEST(DosTimeTest, OutsideTheDosRangeIsTheStartOf1980) {
    ScopedEnv env;
    env.set("TZ", "UTC0");
    ::tzset();
    const DosTime start_of_1980;
    const DosTime early = dos_time_from_unix_ms(0);
    EXPECT_EQ(early.time, start_of_1980.time);
    EXPECT_EQ(early.date, start_of_1980.date);
    const DosTime late = dos_time_from_unix_ms(4'400'000'000'000);  // year 2109
    EXPECT_EQ(late.date, 0x21);
    const DosTime odd_second = dos_time_from_unix_ms(315'532'801'000);  // 1980-01-01 00:00:01
    EXPECT_EQ(odd_second.time, 0u);
    EXPECT_EQ(odd_second.date, 0x21);
    env.set("TZ", std::nullopt);
    ::tzset();
}

}  // namespace
}  // namespace velkin::system
