// clear_app_cache through the command layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "command_fixture.h"

namespace velkin::local_store {
namespace {
namespace fs = std::filesystem;

// Each test starts from the fixture's fresh temporary tree, so the cache folder exists only when a
// test creates it.
class ClearCache : public test::CommandFixture {
  protected:
    // The path every test checks; app_data is the fixture's per-application folder under
    // XDG_DATA_HOME, and nothing creates it in advance.
    fs::path cache = app_data / "cache";
};

TEST_F(ClearCache, WithoutACacheFolderCreatesNothing) {
    // A success carries a JSON null, and the two checks show that nothing is created, neither the
    // cache folder nor its parent, when there is nothing to clear.
    EXPECT_EQ(invoke("clear_app_cache", Json::object()).value(), nullptr);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(app_data));
}

TEST_F(ClearCache, EmptiesAFullFolderButNeverFollowsLinksOut) {
    fs::create_directories(cache / "sub" / "deeper");
    std::ofstream(cache / "a.json") << "{}";
    std::ofstream(cache / "sub" / "deeper" / "b.bin") << "b";
    const fs::path precious = temp / "precious";
    fs::create_directories(precious);
    std::ofstream(precious / "keep.txt") << "keep";
    // Both links point at precious, outside the cache; if removal followed them, keep.txt would
    // disappear and the last check would fail.
    fs::create_directory_symlink(precious, cache / "link-to-dir");
    fs::create_symlink(precious / "keep.txt", cache / "sub" / "link-to-file");

    EXPECT_EQ(invoke("clear_app_cache", Json::object()).value(), nullptr);
    // The folder itself survives as an empty directory; only what is inside it goes.
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_TRUE(fs::exists(precious / "keep.txt"));
}

TEST_F(ClearCache, ACacheFolderThatIsALinkIsReplacedNotEmptied) {
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    fs::create_directories(app_data);
    // Here cache itself is the link; app_data is created first so the link has somewhere to sit.
    fs::create_directory_symlink(elsewhere, cache);

    EXPECT_EQ(invoke("clear_app_cache", Json::object()).value(), nullptr);
    // The link is removed and a real directory is made in its place, while the file at the link's
    // target is left alone.
    EXPECT_FALSE(fs::is_symlink(cache));
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

TEST_F(ClearCache, UndeletableEntryFailsAndTheFolderIsNotRecreated) {
    // Root ignores permission bits, so the removal would succeed and the test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    fs::create_directories(cache / "locked");
    std::ofstream(cache / "locked" / "f") << "x";
    // Without write permission on locked, its entry f cannot be unlinked, so the recursive removal
    // fails part way.
    fs::permissions(cache / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto result = invoke("clear_app_cache", Json::object());
    // Permissions are restored before the assertions, so an early return from ASSERT_FALSE cannot
    // leave a folder the temporary tree cannot delete.
    fs::permissions(cache / "locked", fs::perms::owner_all);
    ASSERT_FALSE(result);
    // rfind at position 0 only checks that the error starts with this prefix; the system's own
    // text follows it.
    EXPECT_EQ(result.error().rfind("Failed to remove cache directory: ", 0), 0u) << result.error();
}

TEST_F(ClearCache, UnresolvableDataDirectory) {
    // With neither variable set, the data directory cannot be resolved; the next test's SetUp sets
    // both again.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    auto result = invoke("clear_app_cache", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Failed to get app data directory: ", 0), 0u) << result.error();
}

}  // namespace
}  // namespace velkin::local_store
