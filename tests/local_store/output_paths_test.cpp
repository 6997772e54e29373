// File-name cleaning and the output-path rule shared by the download and the export.
#include "common/output_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace velkin {
namespace {
namespace fs = std::filesystem;

// Each case shows one cleaning rule: separators and colons become hyphens, surrounding Unicode
// white space and controls are trimmed, and an empty result, "." or ".." falls back to the
// default.
TEST(SanitizeFileName, CleansNamesIntoOneComponent) {
    // The default name is used whenever cleaning leaves nothing usable.
    const std::string def = "recording-audio.m4a";
    const struct {
        // in is the raw name and out the expected cleaned one.
        std::string in, out;
    } cases[] = {
        {"talk.m4a", "talk.m4a"},
        {"a/b\\c.m4a", "a-b-c.m4a"},
        {"a/b\\c:d", "a-b-c-d"},
        {"\ttalk.m4a\t", "talk.m4a"},
        {"a   b", "a  b"},
        {"a    b", "a  b"},
        {"a\x01\x1f"
         "b",
         "a b"},  // two controls become two blanks, then one
        {"", def},
        {"   ", def},
        {"\x01\x02\x7f", def},
        {"\xC2\x85 x \xC2\xA0", "x"},  // U+0085 (control) and U+00A0 (white space) trimmed
        {"\xE3\x80\x80name\xE2\x80\x83", "name"},  // ideographic and em space
        {"..", def},
        {".", def},
        {"...", "..."},
        {"../../etc/passwd", "..-..-etc-passwd"},
        {"C:\\x.m4a", "C--x.m4a"},
        {"*?|<>.m4a", "*?|<>.m4a"},
        {"caf\xC3\xA9.m4a", "caf\xC3\xA9.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Only slash, backslash and colon are replaced; characters such as * ? | < > and non-ASCII
        // letters pass through unchanged, and "..." is kept because it is neither "." nor "..".
        EXPECT_EQ(sanitize_file_name(c.in, def), c.out);
    }
}

// Builds a home with Desktop and Documents, plus an outside folder and a sibling home2 whose path
// text starts with the home path.
class OutputPath : public ::testing::Test {
  protected:
    test::TempDir temp;
    fs::path desktop = temp / "home" / "Desktop";
    fs::path documents = temp / "home" / "Documents";
    fs::path home = temp / "home";
    fs::path outside = temp / "outside";
    // The allowed roots, in the order validate_output_path receives them.
    std::vector<fs::path> roots{desktop, documents, home};

    void SetUp() override {
        for (const auto& d : {desktop, documents, outside, temp / "home2"})
            fs::create_directories(d);
        std::ofstream(desktop / "existing.m4a") << "x";
        std::ofstream(home / "a-file") << "x";
    }
    std::string check(const std::string& path) {
        auto r = validate_output_path(path, roots);
        // Folds success and error into one string, "ok:" plus the resolved path, so each case
        // compares a single value.
        return r ? "ok:" + r->string() : r.error();
    }
};

TEST_F(OutputPath, AcceptsOnlyPathsInsideTheAllowedFolders) {
    const std::string must_be_inside =
        "Output path must be inside Desktop, Documents, or your home directory.";
    const struct {
        std::string path, expected;
    } cases[] = {
        {"", "Output path cannot be empty."},
        {(desktop / "existing.m4a").string(), "ok:" + (desktop / "existing.m4a").string()},
        {(documents / "new.m4a").string(), "ok:" + (documents / "new.m4a").string()},
        {(documents / "." / "sub" / ".." / "new.m4a").string(), "Parent directory does not exist."},
        {(desktop / ".." / "Documents" / "n.m4a").string(), "ok:" + (documents / "n.m4a").string()},
        {(documents.string() + "//new.m4a/"), "ok:" + (documents / "new.m4a").string()},
        {home.string(), "ok:" + home.string()},  // the root itself counts
        {(desktop / "missing" / "new.m4a").string(), "Parent directory does not exist."},
        {"new.m4a", "Parent directory does not exist."},
        {(home / "a-file" / "..").string(), "Invalid path: no file name."},
        {(outside / "x.m4a").string(), must_be_inside},
        {((temp / "home2") / "x.m4a").string(), must_be_inside},  // a sibling sharing a prefix
        {"/", must_be_inside},
        {(desktop / ".." / ".." / "outside" / "x.m4a").string(), must_be_inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Containment is decided on resolved paths: Documents/./sub/../new.m4a fails because sub
        // does not exist, so ".." is not removed as text, and home2/x.m4a is refused although its
        // text begins with the home path, so roots are compared by whole components.
        EXPECT_EQ(check(c.path), c.expected);
    }
}

TEST_F(OutputPath, LinksAreResolvedBeforeTheCheck) {
    // A directory link inside Desktop that points outside is followed, so a path through it counts
    // as outside.
    fs::create_directory_symlink(outside, desktop / "escape");
    EXPECT_EQ(check((desktop / "escape" / "x.m4a").string()),
              "Output path must be inside Desktop, Documents, or your home directory.");
    std::ofstream(outside / "target.m4a") << "x";
    // An existing link as the last component is resolved too, so a write to link.m4a would land
    // outside.
    fs::create_symlink(outside / "target.m4a", desktop / "link.m4a");
    EXPECT_EQ(check((desktop / "link.m4a").string()),
              "Output path must be inside Desktop, Documents, or your home directory.");
    // The reverse also holds: a path written outside that resolves into Documents is accepted and
    // returned in its resolved form.
    fs::create_directory_symlink(documents, outside / "way-in");
    EXPECT_EQ(check((outside / "way-in" / "x.m4a").string()),
              "ok:" + (documents / "x.m4a").string());
}

TEST_F(OutputPath, RootsThatCannotBeUsed) {
    // With no roots at all, the error is about the roots, even though the path itself lies inside
    // Desktop.
    EXPECT_EQ(validate_output_path((desktop / "x").string(), {}).error(),
              "Unable to resolve any allowed output directory.");
    // A root that cannot be resolved is skipped; the next one still counts.
    EXPECT_TRUE(validate_output_path((documents / "x").string(), {temp / "gone", documents}));
}

}  // namespace
}  // namespace velkin
