// The schema as a file format: pinned migration texts, the ledger, refusals and atomicity.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>
#include <thread>

#include "local_store/database.h"
#include "local_store/migrations.h"
#include "local_store/migrator.h"
#include "temp_dir.h"

namespace velkin::local_store {
namespace {

// Lowercase hex, high nibble first: byte 171 gives 171 >> 4 = 10, which is "a", and 171 & 15 = 11,
// which is "b", so "ab"; digests are compared as these strings.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One released migration's expected version, SQL length in bytes and SHA-384 digest in lowercase
// hex.
struct Pinned {
    std::int64_t version;
    size_t bytes;
    // A SHA-384 digest is 48 bytes, so 96 hex characters, split over two adjacent literals in the
    // table below.
    const char* sha384;
};

// A changed byte in any released text makes every database that applied it unopenable.
TEST(MigrationTexts, MatchTheirPinnedLengthsAndDigests) {
    // Read in parallel with database_migrations(): entry i must describe the i-th migration, so
    // versions run from 1 to 13 in order.
    const Pinned pinned[] = {
        {1, 711,
         "e618ec64d48b06ec91926c6620b70d8ffc3d8f9ece4f13748ee56d6d450f70b6de6f7fb6c18e947f326043776"
         "4a9d6c0"},
        {2, 380,
         "71205e9eb107660e79df426781316ae0a4fd6fcee898833e8029c0073a2fc13a90a67b09766e72c2fc0bd2d93"
         "61f3b45"},
        {3, 755,
         "b82720f80e48fbdd3a9ded82b608589024bc28db86d3ecae628aeb116960a0d7fb19be07455fa34150224f445"
         "533250c"},
        {4, 917,
         "4a43a9c6ecc9e378032b577985ea1e8a89dee1da9dcc16b0ba97a541079dbb9b7d313b5ce74bd0248be60813d"
         "049321e"},
        {5, 109,
         "036e3c87e4e5a704942c9df7692a74ea9a41f2de31eda74b0ab4422db89e878b3fd8df56d86dc2b405724288d"
         "1342509"},
        {6, 1010,
         "09efdeb54ca1c08812d6a3638f49b9f518551606a179c6963ef9ac6c78ccbbcd1af3f74cc0106d41311fe7545"
         "d066538"},
        {7, 958,
         "230614ba7cc27effff9c21c3a19e9ec80baaebbc6d00b86310a1afc5d5317f5012e5143a84b28a10c7f87fd63"
         "91f282d"},
        {8, 893,
         "1a7999eccbf19275747d9197c38de3a5b87a32edf27f48d435f430173d841b97e0585f366ae7325ed233e0a01"
         "c10200c"},
        {9, 79,
         "a87ca58b3b3f37b7606aebd625a5ebe749ecec7c620d3d9ab80f846a1cd71427eca98fa2ad6565f7b38f2d1fa"
         "1bd71d5"},
        {10, 95,
         "56957e77c7ad682d55c2d364182c43d1e34cf9b13545cf2c50386690e53928b42c37f289358aa747586376b3b"
         "66fa4d9"},
        {11, 97,
         "6edcca6c740aeec5b3bbfd404c87f7fbbdeb5a966a9ea96fc187c6f7431b956398d7975d090299e31ab04e315"
         "65aa03a"},
        {12, 480,
         "bfe7da6e7ed3e95a375b1bd99d239b5228c3506c6d3a16eec7edf7051304a9fe51bec6f21221cdd9d3b7247f2"
         "038d915"},
        {13, 1434,
         "70beb6f3c5434b12d9dfc73a2fc8aeea52061b88dd881b42a2fd0f9c6dee037f52bddb75b6064e3da7d4f93a2"
         "65c354a"},
    };
    // Pinned as well as the texts, because the ledger stores each description next to its checksum
    // and refusal messages quote it.
    const char* descriptions[] = {"create_recordings_table",
                                  "create_recording_details_table",
                                  "create_ask_velkin_sessions_table",
                                  "create_ask_velkin_messages_table",
                                  "add_has_summarization_flag_to_recordings",
                                  "create_meetings_table",
                                  "create_local_recordings_table",
                                  "create_upload_queue_table",
                                  "add_meta_data_to_recordings",
                                  "add_attachments_json_to_ask_velkin_messages",
                                  "add_deep_research_json_to_ask_velkin_messages",
                                  "add_upload_metadata_and_recovery_count",
                                  "cache_entries_table_and_sort_indexes"};
    auto list = database_migrations();
    // ASSERT stops here if the count changes, so the loop never reads past the end of the pinned
    // arrays.
    ASSERT_EQ(list.size(), 13u);
    for (size_t i = 0; i < list.size(); ++i) {
        // Labels every failure in this iteration with the migration's version.
        SCOPED_TRACE(list[i].version);
        EXPECT_EQ(list[i].version, pinned[i].version);
        EXPECT_EQ(list[i].description, descriptions[i]);
        EXPECT_EQ(list[i].kind, MigrationKind::Up);
        EXPECT_EQ(list[i].sql.size(), pinned[i].bytes);
        // The digest covers the exact SQL bytes, so even a whitespace change alters it; the ledger
        // stores this same digest as its checksum.
        EXPECT_EQ(hex(sha384(list[i].sql)), pinned[i].sha384);
        // Carriage returns and tabs are rejected on their own, so a line-ending or indentation
        // conversion fails with a clearer check than a digest mismatch alone.
        EXPECT_EQ(list[i].sql.find('\r'), std::string::npos);
        EXPECT_EQ(list[i].sql.find('\t'), std::string::npos);
    }
}

// Gives each test one database file in a temporary folder, plus helpers that read the migration
// ledger and the schema catalogue.
class MigratedDatabase : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::filesystem::path file = dir / "velkin.db";

    // Opens the file and applies the given list, which defaults to the full build list; any
    // failure is recorded as a non-fatal test failure and yields nullptr.
    std::unique_ptr<Database> open_ok(const std::vector<Migration>& list = database_migrations()) {
        auto db = Database::open(file);
        EXPECT_TRUE(db) << db.error();
        if (!db) return nullptr;
        auto s = apply_migrations(**db, list);
        EXPECT_TRUE(s) << s.error();
        // Moved out of the Result so the caller owns the connection.
        return std::move(db).value();
    }
    std::vector<Json> ledger(Database& db) {
        // _sqlx_migrations is the ledger table; ordering by version makes two reads comparable
        // element by element.
        return db.query("SELECT * FROM _sqlx_migrations ORDER BY version").value();
    }
    std::set<std::string> names(Database& db, const char* type) {
        std::set<std::string> out;
        // The object type is bound as a parameter, and names starting with sqlite_ are excluded,
        // so SQLite's internal objects do not count as part of the schema.
        auto rows = db.query(
            "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
            "'sqlite_%'",
            {std::string(type)});
        for (const auto& row : rows.value()) out.insert(row["name"].get<std::string>());
        return out;
    }
};

TEST_F(MigratedDatabase, FreshFileGetsTablesIndexesAndThirteenLedgerRows) {
    // The parent folders do not exist yet, so open_and_migrate must create them before the file
    // can be opened.
    auto opened = open_and_migrate(dir / "missing" / "folder" / "velkin.db");
    ASSERT_TRUE(opened) << opened.error();
    Database& db = **opened;

    EXPECT_EQ(names(db, "table"),
              (std::set<std::string>{"recordings", "recording_details", "ask_velkin_sessions",
                                     "ask_velkin_messages", "meetings", "local_recordings",
                                     "upload_queue", "cache_entries", "_sqlx_migrations"}));
    // The total pins the whole index set; the two names checked below are spot checks.
    EXPECT_EQ(names(db, "index").size(), 19u);
    EXPECT_TRUE(names(db, "index").count("ask_velkin_messages_session_sort_idx"));
    EXPECT_TRUE(names(db, "index").count("upload_queue_status_next_attempt_idx"));

    auto rows = ledger(db);
    auto list = database_migrations();
    ASSERT_EQ(rows.size(), 13u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["version"], list[i].version);
        EXPECT_EQ(rows[i]["description"], list[i].description);
        // success reads back as 1 for true, and the stored checksum equals the SHA-384 of the
        // exact SQL text.
        EXPECT_EQ(rows[i]["success"], 1);
        EXPECT_EQ(hex(rows[i]["checksum"].get_binary()), hex(sha384(list[i].sql)));
        // Only checked as non-negative, since its value depends on timing.
        EXPECT_GE(rows[i]["execution_time"].get<std::int64_t>(), 0);
    }
    // The connection returned by open_and_migrate is in WAL journal mode with foreign keys
    // switched on.
    EXPECT_EQ(db.query_value("PRAGMA journal_mode").value(), "wal");
    EXPECT_EQ(db.query_value("PRAGMA foreign_keys").value(), 1);
}

TEST_F(MigratedDatabase, SecondStartAppliesNothing) {
    std::vector<Json> before;
    {
        auto db = open_ok();
        before = ledger(*db);
    }
    auto db = open_ok();
    // An identical ledger, execution times included, shows that no migration ran a second time.
    EXPECT_EQ(ledger(*db), before);
}

TEST_F(MigratedDatabase, OlderFileReceivesOnlyTheMissingMigrationAndKeepsItsRows) {
    auto list = database_migrations();
    {
        // Builds the file an older build would leave: only the first eleven migrations are
        // applied, and a row is written to each table so its survival can be checked.
        auto db = open_ok(std::vector<Migration>(list.begin(), list.begin() + 11));
        ASSERT_TRUE(
            db->execute("INSERT INTO local_recordings (id, created_at, local_audio_path) "
                        "VALUES ('r1', 'c', '/a.ogg')"));
        ASSERT_TRUE(
            db->execute("INSERT INTO upload_queue (id, type, recording_id, payload_json) "
                        "VALUES ('q1', 'upload', 'r1', '{}')"));
    }
    auto db = open_ok();
    // Both missing migrations were appended, which gives thirteen ledger rows in total.
    EXPECT_EQ(ledger(*db).size(), 13u);
    auto rec = db->query(
                     "SELECT description, calendar_event_id, device_path, folder_id, "
                     "meta_json FROM local_recordings WHERE id = 'r1'")
                   .value();
    ASSERT_EQ(rec.size(), 1u);
    // Every listed column reads as NULL for the old row, which never received a value for any of
    // them.
    for (const auto& [key, value] : rec[0].items()) EXPECT_TRUE(value.is_null()) << key;
    auto job = db->query("SELECT * FROM upload_queue WHERE id = 'q1'").value();
    ASSERT_EQ(job.size(), 1u);
    // Columns the insert did not name take their defaults: zero counts, pending status, and equal
    // created and updated times.
    EXPECT_EQ(job[0]["recovery_count"], 0);
    EXPECT_EQ(job[0]["status"], "pending");
    EXPECT_EQ(job[0]["priority"], 0);
    EXPECT_EQ(job[0]["retry_count"], 0);
    EXPECT_EQ(job[0]["created_at"], job[0]["updated_at"]);
    // Compared with wall-clock time to within five seconds, so the default is the current Unix
    // time in seconds.
    EXPECT_NEAR(job[0]["created_at"].get<double>(), static_cast<double>(std::time(nullptr)), 5);
}

// Each case tampers with a migrated file; the next open must refuse it and change nothing.
TEST_F(MigratedDatabase, RefusesLedgersThatDoNotMatchThisBuild) {
    // A named way of damaging the ledger, the SQL that does it, and a fragment the refusal must
    // contain.
    struct Case {
        const char* name;
        const char* tamper;
        std::string expected;
    };
    // Three refusals: a row marked failed, a version this build does not know, and a checksum that
    // no longer matches the text.
    const Case cases[] = {
        {"failed row", "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 4",
         "migration 4 is recorded as failed in the migration ledger"},
        {"unknown version",
         "INSERT INTO _sqlx_migrations (version, description, success, checksum, "
         "execution_time) VALUES (14, 'later', TRUE, x'00', 1)",
         "migration 14 is recorded in the migration ledger but unknown to this build"},
        {"altered checksum", "UPDATE _sqlx_migrations SET checksum = x'0102' WHERE version = 7",
         "migration 7 (create_local_recordings_table) was applied from a different SQL text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file; the WAL and shared-memory side files are deleted too,
        // so no state carries over from the previous case.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix);
        std::vector<Json> tampered;
        {
            auto db = open_ok();
            ASSERT_TRUE(db->execute(c.tamper));
            // A snapshot taken after tampering, used to show that the refused open wrote nothing.
            tampered = ledger(*db);
        }
        auto refused = open_and_migrate(file);
        ASSERT_FALSE(refused);
        // Only the fragment has to appear somewhere in the error text.
        EXPECT_NE(refused.error().find(c.expected), std::string::npos) << refused.error();
        // A plain open, without migrating, so that reading the ledger cannot itself change it.
        auto db = Database::open(file);
        EXPECT_EQ(ledger(**db), tampered);
    }
}

TEST_F(MigratedDatabase, OneChangedBlankInAnAppliedTextIsRefused) {
    open_ok();
    auto list = database_migrations();
    // Adds one blank just before the last character of migration 3's text; the file already
    // records the original digest, so this list no longer matches it.
    list[2].sql.insert(list[2].sql.size() - 1, " ");
    auto db = Database::open(file);
    auto s = apply_migrations(**db, list);
    ASSERT_FALSE(s);
    // The trailing blank in the fragment keeps "migration 13" from matching as well.
    EXPECT_NE(s.error().find("migration 3 "), std::string::npos) << s.error();
}

TEST_F(MigratedDatabase, FailureHalfWayThroughAMigrationLeavesNoPartOfIt) {
    // Migration 2 creates a table and then fails on its second statement, so only a rollback of
    // the whole migration can leave half_table absent.
    std::vector<Migration> list = {
        {1, "first", "CREATE TABLE first_table (x INTEGER);"},
        {2, "second", "CREATE TABLE half_table (x INTEGER); INSERT INTO missing_table VALUES (1);"},
    };
    auto db = Database::open(file);
    ASSERT_TRUE(db);
    auto s = apply_migrations(**db, list);
    ASSERT_FALSE(s);
    // The error joins the version, the description and the engine's own message.
    EXPECT_EQ(s.error(), "migration 2 (second) failed: no such table: missing_table");
    // half_table is gone, so the failed migration was undone as a whole, while migration 1 stays
    // applied with its single ledger row.
    EXPECT_EQ(names(**db, "table"), (std::set<std::string>{"first_table", "_sqlx_migrations"}));
    ASSERT_EQ(ledger(**db).size(), 1u);

    // The next start begins with the failed migration and can complete it.
    list[1].sql = "CREATE TABLE half_table (x INTEGER);";
    // Migration 1 is already recorded and is skipped; only the corrected migration 2 runs and
    // becomes the second ledger row.
    ASSERT_TRUE(apply_migrations(**db, list));
    EXPECT_EQ(ledger(**db).size(), 2u);
}

TEST_F(MigratedDatabase, AlterOfAnExistingColumnFailsTheStart) {
    auto list = database_migrations();
    {
        // Migrations 1 to 4 are applied, then the column that migration 5 adds is created by hand.
        auto db = open_ok(std::vector<Migration>(list.begin(), list.begin() + 4));
        ASSERT_TRUE(db->execute(
            "ALTER TABLE recordings ADD COLUMN has_summarization INTEGER NOT NULL DEFAULT 0"));
    }
    auto refused = open_and_migrate(file);
    ASSERT_FALSE(refused);
    // The existing column is not treated as already applied: the engine's error stops the start
    // and comes back with the migration's version and description.
    EXPECT_EQ(refused.error(),
              "migration 5 (add_has_summarization_flag_to_recordings) failed: duplicate column "
              "name: has_summarization");
}

TEST_F(MigratedDatabase, TwoConnectionsMigratingAtOnceApplyEachMigrationOnce) {
    // Four threads, each with its own connection, migrate the same new file at once; an empty
    // string means that thread succeeded.
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < errors.size(); ++i)
        threads.emplace_back([&, i] {
            auto db = open_and_migrate(file);
            if (!db) errors[i] = db.error();
        });
    for (auto& t : threads) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    auto db = Database::open(file);
    // Exactly thirteen rows shows that each migration was recorded once despite the concurrent
    // starts.
    EXPECT_EQ(ledger(**db).size(), 13u);
}

// Foreign keys are a per-connection setting: every connection of this layer enforces them.
TEST_F(MigratedDatabase, EveryConnectionEnforcesForeignKeysAndKeys) {
    // The file is migrated first; the connection below is a separate second one, which shows the
    // setting is applied on every open.
    open_ok();
    auto db = Database::open(file);
    ASSERT_TRUE(db);
    Database& c = **db;
    ASSERT_TRUE(
        c.execute("INSERT INTO ask_velkin_sessions (id, created_at, updated_at) VALUES "
                  "('s1', 'a', 'b')"));
    ASSERT_TRUE(
        c.execute("INSERT INTO ask_velkin_messages (id, session_id, role, content) VALUES "
                  "('m1', 's1', 'user', 'hi')"));
    auto orphan = c.execute(
        "INSERT INTO ask_velkin_messages (id, session_id, role, content) "
        "VALUES ('m2', 'nope', 'user', 'hi')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
    // Deleting the session also removes its message, so the foreign key cascades on delete.
    ASSERT_TRUE(c.execute("DELETE FROM ask_velkin_sessions WHERE id = 's1'"));
    EXPECT_EQ(c.query_value("SELECT COUNT(*) FROM ask_velkin_messages").value(), 0);

    const char* entry =
        "INSERT INTO cache_entries (resource, cache_key, data_json, fetched_at, "
        "version, source) VALUES ('r', 'k', '{}', 1, 'v', 's')";
    ASSERT_TRUE(c.execute(entry));
    auto twice = c.execute(entry);
    // resource and cache_key together form a unique key, so the identical second insert fails.
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(),
              "UNIQUE constraint failed: cache_entries.resource, cache_entries.cache_key");
}

TEST(DatabaseOpen, PathIsNeverReadAsAUri) {
    test::TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The relative name resolves inside the temporary folder, and the working directory is
    // restored before any assertion can return early.
    std::filesystem::current_path(dir.path());
    // Relative "file:" names would be URIs to the engine; the layer opens them as plain files.
    auto db = Database::open("file:velkin.db?mode=ro");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->execute("CREATE TABLE t (x)"));
    // The literal name, query string included, exists on disk, so it was not parsed as a URI with
    // a read-only mode.
    EXPECT_TRUE(std::filesystem::exists(dir / "file:velkin.db?mode=ro"));
}

TEST(DatabaseStatements, BindValuesAndRunOneStatementAtATime) {
    test::TempDir dir;
    auto db = Database::open(dir / "t.db").value();
    ASSERT_TRUE(db->execute("CREATE TABLE t (a, b, c, d, e);"));
    // Bound as a value, this text is stored verbatim and never runs as SQL.
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
                            {nullptr, std::int64_t{-7}, 2.5, hostile, SqlBlob{{0, 255}}}));
    auto rows = db->query("SELECT * FROM t").value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["a"].is_null());
    EXPECT_EQ(rows[0]["b"], -7);
    EXPECT_EQ(rows[0]["c"], 2.5);
    EXPECT_EQ(rows[0]["d"], hostile);
    EXPECT_EQ(rows[0]["e"].get_binary().size(), 2u);

    // Two statements in one call are refused before either one runs, as the unchanged row count
    // below shows.
    auto two = db->execute("DELETE FROM t; DROP TABLE t");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), "only one statement can be run at a time");
    EXPECT_EQ(db->query_value("SELECT COUNT(*) FROM t").value(), 1);
    // Too few bound values is an error; the missing parameter is not bound as NULL.
    EXPECT_EQ(db->execute("SELECT ?", {}).error(),
              "statement expects 1 parameters but 0 were given");
}

TEST(DatabaseOpen, UnopenableFileFailsWithTheEngineText) {
    test::TempDir dir;
    {
        std::ofstream junk(dir / "junk.db");
        // Four kilobytes of letters have no valid database header, so opening the file fails.
        junk << std::string(4096, 'x');
    }
    auto db = open_and_migrate(dir / "junk.db");
    ASSERT_FALSE(db);
    // The engine's message is passed through unchanged.
    EXPECT_EQ(db.error(), "file is not a database");
}

}  // namespace
}  // namespace velkin::local_store
