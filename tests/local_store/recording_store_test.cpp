// insert_and_enqueue_recording: its argument records, what it stores, and how it behaves under
// duplicates, failures and other writers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "command_fixture.h"
#include "local_store/database.h"
#include "local_store/recording_store.h"

namespace velkin::local_store {
namespace {

const char* kCommand = "insert_and_enqueue_recording";

Json recording(const std::string& id = "rec-1") {
    return Json{{"id", id},
                {"title", "Standup"},
                {"createdAt", "2024-05-01T10:00:00.000Z"},
                {"recordingAt", nullptr},
                {"duration", 12},
                {"size", 2048},
                {"gradientData", nullptr},
                {"localAudioPath", "/data/local_recordings/rec.ogg"},
                {"mimeType", "audio/ogg"},
                {"uploadStatus", "queued"},
                {"uploadProgress", 0},
                {"lastError", nullptr},
                {"retryCount", 0},
                {"lastAttempt", nullptr},
                {"userId", "user-7"},
                {"description", nullptr},
                {"calendarEventId", nullptr},
                {"devicePath", nullptr},
                {"folderId", nullptr},
                {"meta", nullptr}};
}

Json operation(const std::string& op_id = "op-1", const std::string& rec_id = "rec-1") {
    return Json{{"operationId", op_id},
                {"operationType", "upload"},
                {"recordingId", rec_id},
                {"priority", 5},
                {"payload", Json{{"recordingId", rec_id}}}};
}

// The record as an array of its values in declared order.
Json as_array(const Json& record) {
    Json out = Json::array();
    for (const auto& [key, value] : record.items()) out.push_back(value);
    return out;
}

// A JSON object that holds `key` twice, as a reader that keeps repeated keys delivers it.
Json with_repeated_key(Json record, const std::string& key, Json value) {
    record.get_ptr<Json::object_t*>()->push_back({key, std::move(value)});
    return record;
}

class StoreCommand : public test::CommandFixture {
  protected:
    Result<Json> store(Json rec, Json op) {
        return invoke(kCommand, Json{{"recording", std::move(rec)}, {"operation", std::move(op)}});
    }
    std::unique_ptr<Database> open_db() {
        auto db = Database::open(app_data / "velkin.db");
        EXPECT_TRUE(db) << db.error();
        return std::move(db).value();
    }
    std::vector<Json> rows(const std::string& sql) {
        auto db = open_db();
        return db->query(sql).value();
    }
};

TEST_F(StoreCommand, FirstCallCreatesTheDatabaseAndStoresBothRows) {
    auto stored = store(recording(), operation());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, true);

    auto rec = rows("SELECT * FROM local_recordings");
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0]["id"], "rec-1");
    EXPECT_EQ(rec[0]["title"], "Standup");
    EXPECT_EQ(rec[0]["upload_status"], "queued");
    EXPECT_EQ(rec[0]["user_id"], "user-7");
    EXPECT_TRUE(rec[0]["recording_at"].is_null());
    EXPECT_TRUE(rec[0]["last_attempt"].is_null());

    auto job = rows("SELECT * FROM upload_queue");
    ASSERT_EQ(job.size(), 1u);
    EXPECT_EQ(job[0]["id"], "op-1");
    EXPECT_EQ(job[0]["type"], "upload");
    EXPECT_EQ(job[0]["recording_id"], "rec-1");
    EXPECT_EQ(job[0]["status"], "pending");
    EXPECT_EQ(job[0]["priority"], 5);
    EXPECT_EQ(job[0]["retry_count"], 0);
    EXPECT_EQ(job[0]["recovery_count"], 0);
    EXPECT_TRUE(job[0]["last_error"].is_null());
    EXPECT_EQ(job[0]["payload_json"], R"({"recordingId":"rec-1"})");
    // One reading of the clock, whole seconds, fraction dropped.
    EXPECT_EQ(job[0]["next_attempt_at"], 1'700'000'000);
    EXPECT_EQ(job[0]["created_at"], 1'700'000'000);
    EXPECT_EQ(job[0]["updated_at"], 1'700'000'000);
}

// Each bad record is refused before the database is touched (the file is not even created).
TEST_F(StoreCommand, RefusesUnreadableRecordsWithTheReadersWords) {
    auto rec = [](const char* key, Json value) {
        Json r = recording();
        r[key] = std::move(value);
        return r;
    };
    auto op = [](const char* key, Json value) {
        Json o = operation();
        o[key] = std::move(value);
        return o;
    };
    Json no_title = recording();
    no_title.erase("title");
    Json no_payload = operation();
    no_payload.erase("payload");
    Json short_array = as_array(recording());
    short_array.erase(short_array.size() - 1);
    Json long_array = as_array(recording());
    long_array.push_back(1);

    struct Case {
        const char* name;
        Json recording;
        Json operation;
        std::string error;
    };
    const std::string rec_prefix =
        "invalid args `recording` for command `" + std::string(kCommand) + "`: ";
    const std::string op_prefix =
        "invalid args `operation` for command `" + std::string(kCommand) + "`: ";
    const Case cases[] = {
        {"integer written 3.0", rec("retryCount", 3.0), operation(),
         rec_prefix + "invalid type: floating point `3.0`, expected i64"},
        {"integer with fraction", rec("lastAttempt", 1.5), operation(),
         rec_prefix + "invalid type: floating point `1.5`, expected i64"},
        {"integer beyond 64 bits", rec("retryCount", Json(9223372036854775808ull)), operation(),
         rec_prefix + "invalid value: integer `9223372036854775808`, expected i64"},
        {"number as text", rec("duration", "12"), operation(),
         rec_prefix + "invalid type: string \"12\", expected f64"},
        {"required text null", rec("title", nullptr), operation(),
         rec_prefix + "invalid type: null, expected a string"},
        {"optional text of another type", rec("userId", 7), operation(),
         rec_prefix + "invalid type: integer `7`, expected a string"},
        {"missing required key", no_title, operation(), rec_prefix + "missing field `title`"},
        {"repeated key", with_repeated_key(recording(), "id", "rec-2"), operation(),
         rec_prefix + "duplicate field `id`"},
        {"not a record", Json("rec-1"), operation(),
         rec_prefix + "invalid type: string \"rec-1\", expected struct LocalRecordingInput"},
        {"array too short", short_array, operation(),
         rec_prefix + "invalid length 19, expected struct LocalRecordingInput with 20 elements"},
        {"array too long", long_array, operation(),
         rec_prefix + "invalid length 21, expected fewer elements in array"},
        {"operation priority 2.0", recording(), op("priority", 2.0),
         op_prefix + "invalid type: floating point `2.0`, expected i64"},
        {"operation without payload", recording(), no_payload,
         op_prefix + "missing field `payload`"},
        {"operation repeated key", recording(), with_repeated_key(operation(), "priority", 1),
         op_prefix + "duplicate field `priority`"},
        {"both faulty: recording first", rec("size", nullptr), op("priority", "high"),
         rec_prefix + "invalid type: null, expected f64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = store(c.recording, c.operation);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(app_data / "velkin.db"));
}

TEST_F(StoreCommand, AcceptsArraysUnknownKeysAndStoresNumbersAsTheEngineTypesThem) {
    Json rec = recording("rec-a");
    rec["duration"] = 12.5;
    rec["size"] = 2048.0;
    rec["lastAttempt"] = -3;
    Json op = operation("op-a", "rec-a");
    op["extra"] = true;
    ASSERT_EQ(store(as_array(rec), op).value(), true);
    auto stored = rows(
        "SELECT typeof(duration) AS d, typeof(size) AS s, duration, size, "
        "last_attempt FROM local_recordings");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["d"], "real");
    EXPECT_EQ(stored[0]["duration"], 12.5);
    EXPECT_EQ(stored[0]["s"], "integer");
    EXPECT_EQ(stored[0]["size"], 2048);
    EXPECT_EQ(stored[0]["last_attempt"], -3);

    Json rec_b = recording("rec-b");
    rec_b["unknown"] = "ignored";
    ASSERT_EQ(store(rec_b, as_array(operation("op-b", "rec-b"))).value(), true);
}

// JSON columns hold compact JSON with object keys in ascending byte order at every depth.
TEST_F(StoreCommand, JsonColumnsAreCanonical) {
    Json rec = recording();
    rec["gradientData"] = "abc";
    Json meta = Json::object();
    meta["b"] = 1;
    meta["a"] = Json{{"d", {1, 2.5, "x/y"}}, {"c", nullptr}};
    meta["\xC3\xA9"] = "\x01\x7F\"\\\n\t";
    meta["B"] = Json::array();
    meta["aa"] = false;
    rec["meta"] = meta;
    Json op = operation();
    op["payload"] = nullptr;
    ASSERT_EQ(store(rec, op).value(), true);

    auto stored = rows("SELECT gradient_data, meta_json FROM local_recordings");
    EXPECT_EQ(stored[0]["gradient_data"], "\"abc\"");
    EXPECT_EQ(stored[0]["meta_json"],
              "{\"B\":[],\"a\":{\"c\":null,\"d\":[1,2.5,\"x/y\"]},\"aa\":false,\"b\":1,"
              "\"\xC3\xA9\":\"\\u0001\x7F\\\"\\\\\\n\\t\"}");
    EXPECT_EQ(rows("SELECT payload_json FROM upload_queue")[0]["payload_json"], "null");
}

TEST_F(StoreCommand, PendingOrProcessingJobMakesTheSecondCallAnswerFalse) {
    ASSERT_EQ(store(recording(), operation()).value(), true);
    // Another operation id, another recording id, same recordingId in the operation.
    for (const char* status : {"pending", "processing"}) {
        SCOPED_TRACE(status);
        open_db()->execute("UPDATE upload_queue SET status = ?", {std::string(status)}).ok();
        EXPECT_EQ(store(recording("rec-other"), operation("op-2", "rec-1")).value(), false);
    }
    EXPECT_EQ(rows("SELECT id FROM local_recordings").size(), 1u);
    EXPECT_EQ(rows("SELECT id FROM upload_queue").size(), 1u);

    // An ended job does not block a new one for another recording row.
    ASSERT_TRUE(open_db()->execute("UPDATE upload_queue SET status = 'completed'"));
    EXPECT_EQ(store(recording("rec-new"), operation("op-3", "rec-1")).value(), true);
}

TEST_F(StoreCommand, RestoringARecordWhoseJobEndedGivesAClearError) {
    ASSERT_EQ(store(recording(), operation()).value(), true);
    ASSERT_TRUE(open_db()->execute("UPDATE upload_queue SET status = 'failed'"));
    auto again = store(recording(), operation("op-2"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(),
              "insert local_recording: recording rec-1 is already stored and has no pending or "
              "processing upload job; its earlier job has ended");
    EXPECT_EQ(rows("SELECT id FROM upload_queue").size(), 1u);
}

TEST_F(StoreCommand, FailedJobInsertKeepsNoRecordingRow) {
    ASSERT_EQ(store(recording(), operation()).value(), true);
    ASSERT_TRUE(open_db()->execute("UPDATE upload_queue SET status = 'completed'"));
    auto clash = store(recording("rec-2"), operation("op-1", "rec-2"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "insert upload_queue: UNIQUE constraint failed: upload_queue.id");
    EXPECT_EQ(rows("SELECT id FROM local_recordings WHERE id = 'rec-2'").size(), 0u);
    // The connection is still usable afterwards.
    EXPECT_EQ(store(recording("rec-2"), operation("op-2", "rec-2")).value(), true);
}

class StoreDirect : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::filesystem::path file = dir / "velkin.db";
    ManualClock clock;
    RecordingStore::PathResolver resolver = [this]() -> Result<std::filesystem::path> {
        return file;
    };

    LocalRecordingInput rec(const std::string& id) {
        LocalRecordingInput r;
        r.id = id;
        r.created_at = "c";
        r.local_audio_path = "/a.ogg";
        return r;
    }
    QueueOperationInput op(const std::string& op_id, const std::string& rec_id) {
        QueueOperationInput o;
        o.operation_id = op_id;
        o.operation_type = "upload";
        o.recording_id = rec_id;
        return o;
    }
};

TEST_F(StoreDirect, UnresolvablePathFailsAndTheNextCallTriesAgain) {
    int calls = 0;
    RecordingStore store(clock, [&]() -> Result<std::filesystem::path> {
        if (++calls == 1) return Error{"no home"};
        return file;
    });
    auto first = store.insert_and_enqueue(rec("r1"), op("o1", "r1"));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "could not resolve velkin.db path");
    EXPECT_EQ(store.insert_and_enqueue(rec("r1"), op("o1", "r1")).value(), true);

    RecordingStore unopenable(clock, [&]() -> Result<std::filesystem::path> {
        return dir / "velkin.db" / "inside-a-file.db";
    });
    auto failed = unopenable.insert_and_enqueue(rec("r2"), op("o2", "r2"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "failed to open velkin.db: unable to open database file");
}

// Two stores (two connections, as two processes would have) race on the same recording: the
// IMMEDIATE transaction lets exactly one of them enter the job.
TEST_F(StoreDirect, ConcurrentStoresOfOneRecordingEnterExactlyOneJob) {
    RecordingStore a(clock, resolver), b(clock, resolver);
    ASSERT_TRUE(a.insert_and_enqueue(rec("warm-a"), op("warm-a", "warm-a")));
    ASSERT_TRUE(b.insert_and_enqueue(rec("warm-b"), op("warm-b", "warm-b")));
    for (int round = 0; round < 20; ++round) {
        const std::string id = "race-" + std::to_string(round);
        std::atomic<int> trues{0}, falses{0};
        std::vector<std::string> errors;
        std::mutex errors_mutex;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            RecordingStore& store = t % 2 ? a : b;
            threads.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                auto r = store.insert_and_enqueue(rec(id + "-" + std::to_string(t)),
                                                  op(id + "-op-" + std::to_string(t), id));
                if (!r) {
                    std::lock_guard lock(errors_mutex);
                    errors.push_back(r.error());
                } else {
                    (*r ? trues : falses)++;
                }
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(trues, 1) << id;
        EXPECT_EQ(falses, 3) << id;
    }
}

// Another connection holding the write lock is waited for up to the 5 s busy time-out.
TEST_F(StoreDirect, WaitsForAnotherWriterUpToFiveSeconds) {
    RecordingStore store(clock, resolver);
    ASSERT_TRUE(store.insert_and_enqueue(rec("warm"), op("warm", "warm")));
    auto writer = Database::open(file).value();

    struct Case {
        int hold_ms;
        bool succeeds;
    };
    for (const Case c : {Case{2000, true}, Case{6000, false}}) {
        SCOPED_TRACE(c.hold_ms);
        auto tx = writer->begin_immediate();
        ASSERT_TRUE(tx);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
            tx->rollback();
        });
        const auto start = std::chrono::steady_clock::now();
        const std::string id = "held-" + std::to_string(c.hold_ms);
        auto result = store.insert_and_enqueue(rec(id), op(id, id));
        const auto waited = std::chrono::steady_clock::now() - start;
        release.join();
        if (c.succeeds) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, true);
            EXPECT_GE(waited, std::chrono::milliseconds(1900));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "begin transaction: database is locked");
            EXPECT_GE(waited, std::chrono::milliseconds(4900));
            EXPECT_EQ(
                writer->query_value("SELECT COUNT(*) FROM local_recordings WHERE id = ?", {id})
                    .value(),
                0);
        }
    }
}

}  // namespace
}  // namespace velkin::local_store
