/*
 * Tests sanitize_file_name and validate_output_path. Sanitizing turns separators and colons into
 * dashes and control characters into spaces, then trims white space at both ends. A name left
 * empty or made only of dots is replaced by the fallback. Validation resolves the given path,
 * links included, and accepts it only inside the home folder or the Desktop and Documents folders
 * named in user-dirs.dirs. Each refusal has its own message.
 */
#include <gtest/gtest.h>

#include "common/output_paths.h"
#include "test_support.h"

namespace velkin {
namespace {

using system::testing::ScopedEnv;
using system::testing::TempDir;
using system::testing::write_file;
namespace fs = std::filesystem;

TEST(SanitizeFileNameTest, CleansUserGivenNames) {
    const std::pair<std::string, std::string> rows[] = {
        {"Meeting notes", "Meeting notes"},
        {"a/b\\c:d", "a-b-c-d"},
        {"tab\there", "tab here"},
        {"two  three   four    end", "two three  four  end"},
        {"  padded \t", "padded"},
        {"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},  // U+00A0 and U+3000 are white space
        {"c1\xC2\x85x", "c1 x"},               // U+0085 is a control character
        {"", "fallback"},
        {" \t\n", "fallback"},
        {"..", "fallback"},
        {".", "fallback"},
        {" ... ", "fallback"},
        {"..hidden", "..hidden"},
        {"caf\xC3\xA9 notes", "caf\xC3\xA9 notes"},
    };
    // Trimming also removes Unicode white space, while a name that merely starts with dots is
    // kept.
    for (const auto& [name, cleaned] : rows)
        EXPECT_EQ(sanitize_file_name(name, "fallback"), cleaned) << name;
}

// A home folder with Desktop and Documents, plus a folder outside it.
class ValidateOutputPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The documents folder is named Docs, so accepting it shows the name comes from
        // user-dirs.dirs with $HOME expanded.
        fs::create_directories(home / "Desktop");
        fs::create_directories(home / "Docs");
        fs::create_directories(outside);
        fs::create_directories(sibling);
        write_file(home / "config" / "user-dirs.dirs",
                   "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
        // Both variables point validation at this fake home and its user-dirs.dirs.
        env.set("HOME", home.string()).set("XDG_CONFIG_HOME", (home / "config").string());
    }
    std::string error_of(const std::string& path) {
        auto result = validate_output_path(path);
        // Folding both outcomes into one string lets a row compare either a resolved path or an
        // error text.
        return result.ok() ? "accepted " + result->string() : result.error();
    }

    TempDir dir;
    // canonical resolves links in the temporary folder's own path, so expected paths match what
    // validation returns.
    fs::path home = fs::canonical(dir.path()) / "home";
    fs::path outside = fs::canonical(dir.path()) / "outside";
    // home-2 begins with the same letters as home, which catches a plain string-prefix check.
    fs::path sibling = fs::canonical(dir.path()) / "home-2";
    ScopedEnv env;
};

TEST_F(ValidateOutputPathTest, AcceptsPlacesInsideTheAllowedFolders) {
    write_file(home / "Docs" / "old.zip", "x");
    const std::pair<std::string, fs::path> rows[] = {
        {(home / "Docs" / "old.zip").string(), home / "Docs" / "old.zip"},
        {(home / "Docs" / "new.zip").string(), home / "Docs" / "new.zip"},
        {(home / "Desktop" / ".." / "Docs" / "n.zip").string(), home / "Docs" / "n.zip"},
        {(home / "Desktop" / "n.zip/").string(), home / "Desktop" / "n.zip"},
        {(home / "Docs").string(), home / "Docs"},  // a folder passes; writing to it fails
        {(home / "top.zip").string(), home / "top.zip"},
    };
    // The result is the resolved path: .. steps are removed, a trailing slash is dropped, and both
    // existing and new names are accepted.
    for (const auto& [given, resolved] : rows) {
        auto result = validate_output_path(given);
        ASSERT_TRUE(result.ok()) << given << ": " << result.error();
        EXPECT_EQ(*result, resolved) << given;
    }
}

TEST_F(ValidateOutputPathTest, RefusesEverythingElseWithItsText) {
    const std::string outside_text =
        "Output path must be inside Desktop, Documents, or your home directory.";
    const std::pair<std::string, std::string> rows[] = {
        {"", "Output path cannot be empty."},
        {(outside / "x.zip").string(), outside_text},
        {"/", outside_text},
        {(home / "missing" / "x.zip").string(), "Parent directory does not exist."},
        {"x.zip", "Parent directory does not exist."},
        {(home.parent_path() / "home2" / "x.zip").string(), "Parent directory does not exist."},
        // A sibling whose name begins with the home folder's is not inside it.
        {(sibling / "x.zip").string(), outside_text},
    };
    // The parent must exist before placement is judged: home2 lies outside yet reports the missing
    // parent.
    for (const auto& [given, text] : rows) EXPECT_EQ(error_of(given), text) << given;
}

TEST_F(ValidateOutputPathTest, LinksAreJudgedByWhereTheyPoint) {
    const std::string outside_text =
        "Output path must be inside Desktop, Documents, or your home directory.";
    write_file(outside / "victim.txt", "keep");
    fs::create_symlink(outside, home / "Docs" / "escape");
    fs::create_symlink(outside / "victim.txt", home / "Docs" / "file-link.zip");
    fs::create_symlink(outside / "not-yet.zip", home / "Docs" / "dangling.zip");
    fs::create_symlink(home / "Docs", outside / "into-docs");
    fs::create_symlink("loop-b", home / "loop-a");
    fs::create_symlink("loop-a", home / "loop-b");

    // A link inside Docs that leads outside is refused, whether it is a folder on the way, a file,
    // or a link to a file not yet made.
    EXPECT_EQ(error_of((home / "Docs" / "escape" / "x.zip").string()), outside_text);
    EXPECT_EQ(error_of((home / "Docs" / "file-link.zip").string()), outside_text);
    EXPECT_EQ(error_of((home / "Docs" / "dangling.zip").string()), outside_text);
    // A path through an outside link into Docs is accepted and returned as its target.
    EXPECT_EQ(error_of((outside / "into-docs" / "x.zip").string()),
              "accepted " + (home / "Docs" / "x.zip").string());
    // Two links pointing at each other cannot be resolved, which gives an Invalid path error.
    EXPECT_EQ(error_of((home / "loop-a").string()).rfind("Invalid path: ", 0), 0u);
}

TEST_F(ValidateOutputPathTest, NoAllowedFolderAtAll) {
    // With HOME unset no allowed folder can be found, which has its own message.
    env.set("HOME", std::nullopt);
    EXPECT_EQ(error_of((outside / "x.zip").string()),
              "Unable to resolve any allowed output directory.");
}

}  // namespace
}  // namespace velkin
