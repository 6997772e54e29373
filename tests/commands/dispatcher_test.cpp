// The dispatcher against the real command table: argument errors of every kind, unknown names,
// the threads commands run on, and bodies that throw.
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatcher.h"

namespace velkin {
namespace {

// Resolves as channel 7 and accepts every send, so the channel argument can echo its id.
class FakeChannel final : public ByteChannel {
  public:
    bool send(std::span<const std::uint8_t>) override { return true; }
    std::uint64_t id() const override { return 7; }
};

struct DispatcherFixture : ::testing::Test {
    CommandRegistry registry;
    CoreServices services;
    // Asynchronous commands run on this four-thread pool, separate from the test thread.
    TaskPool async_pool{"async-test", 4};
    // Declared last, so registry, services and async_pool already exist when the dispatcher is
    // built from them.
    Dispatcher dispatcher{registry, services, async_pool};

    // Binds every table command to a body that echoes back what it read.
    void bind_echo_bodies() {
        for (const auto& spec : command_table()) {
            registry.bind(spec.name,
                          [&spec](const CommandArgs& args, CommandContext&) -> Result<Json> {
                              Json out = Json::object();
                              for (const auto& arg : spec.args) {
                                  switch (arg.kind) {
                                      case ArgKind::Text:
                                      case ArgKind::Enum:
                                          out[arg.key] = args.text(arg.key);
                                          break;
                                      case ArgKind::OptionalText: {
                                          auto v = args.optional_text(arg.key);
                                          out[arg.key] = v ? Json(*v) : Json(nullptr);
                                          break;
                                      }
                                      case ArgKind::UnsignedInteger:
                                          out[arg.key] = args.unsigned_integer(arg.key);
                                          break;
                                      case ArgKind::OptionalUnsignedInteger: {
                                          auto v = args.optional_unsigned_integer(arg.key);
                                          out[arg.key] = v ? Json(*v) : Json(nullptr);
                                          break;
                                      }
                                      case ArgKind::Integer:
                                      // 32-bit integers go through the same reader. The
                                      // perform_haptic cases show their range is checked before
                                      // the body runs.
                                      case ArgKind::Integer32:
                                          out[arg.key] = args.integer(arg.key);
                                          break;
                                      case ArgKind::OptionalInteger: {
                                          auto v = args.optional_integer(arg.key);
                                          out[arg.key] = v ? Json(*v) : Json(nullptr);
                                          break;
                                      }
                                      case ArgKind::Boolean:
                                          out[arg.key] = args.boolean(arg.key);
                                          break;
                                      case ArgKind::AnyJson:
                                      case ArgKind::JsonList:
                                      case ArgKind::Record:
                                      case ArgKind::RecordList:
                                          out[arg.key] = args.json(arg.key);
                                          break;
                                      case ArgKind::Channel:
                                          // A channel argument is echoed as the id of the channel
                                          // the request resolved.
                                          out[arg.key] = args.channel(arg.key)->id();
                                          break;
                                  }
                              }
                              return out;
                          });
        }
    }

    // Builds a request whose resolver knows only channel 7 and blocks until the dispatcher
    // replies.
    Result<Json> call(const std::string& name, CommandPayload payload) {
        CommandRequest request;
        request.name = name;
        request.payload = std::move(payload);
        request.resolve_channel = [](std::uint64_t id) -> ByteChannelPtr {
            // Any other id resolves to nullptr, which the channel cases expect as "channel 8 is
            // not open in this window".
            return id == 7 ? std::make_shared<FakeChannel>() : nullptr;
        };
        return invoke_blocking(dispatcher, std::move(request));
    }
};

// The table holds 76 entries with 76 distinct names, 27 of them synchronous. Lookup is
// case-sensitive, so a capitalised name is not found.
TEST(CommandTable, HasSeventySixUniqueNamesWithTheirModes) {
    const auto& table = command_table();
    ASSERT_EQ(table.size(), 76u);
    std::set<std::string> names;
    int sync = 0;
    for (const auto& c : table) {
        names.insert(c.name);
        if (c.mode == CommandMode::Sync) ++sync;
    }
    EXPECT_EQ(names.size(), 76u);
    EXPECT_EQ(sync, 27);
    EXPECT_EQ(find_command("start_recording_session")->mode, CommandMode::Async);
    EXPECT_EQ(find_command("Start_recording_session"), nullptr);
}

struct ArgCase {
    const char* command;
    const char* payload;   // JSON text
    const char* expected;  // the error text, or "ok:<reply JSON>"
};

TEST_F(DispatcherFixture, ArgumentTable) {
    bind_echo_bodies();
    // Argument failures read "invalid args `key` for command `name`: reason". A non-object payload
    // such as [true] is treated as missing the key.
    const ArgCase cases[] = {
        // missing key, payload not an object
        {"set_recording_state", "{}",
         "invalid args `isRecording` for command `set_recording_state`: command "
         "set_recording_state missing required key isRecording"},
        {"set_recording_state", "[true]",
         "invalid args `isRecording` for command `set_recording_state`: command "
         "set_recording_state missing required key isRecording"},
        {"set_recording_state", "{\"isRecording\":\"yes\"}",
         "invalid args `isRecording` for command `set_recording_state`: invalid type: string "
         "\"yes\", expected a boolean"},
        {"set_recording_state", "{\"isRecording\":true}", "ok:{\"isRecording\":true}"},
        // optional unsigned: absent, null, negative, fraction, text
        {"stop_mic_capture", "{}", "ok:{\"epoch\":null}"},
        {"stop_mic_capture", "{\"epoch\":null}", "ok:{\"epoch\":null}"},
        {"stop_mic_capture", "{\"epoch\":18446744073709551615}",
         "ok:{\"epoch\":18446744073709551615}"},
        {"stop_mic_capture", "{\"epoch\":-1}",
         "invalid args `epoch` for command `stop_mic_capture`: invalid value: integer `-1`, "
         "expected u64"},
        {"stop_mic_capture", "{\"epoch\":1.5}",
         "invalid args `epoch` for command `stop_mic_capture`: invalid type: floating point "
         "`1.5`, expected u64"},
        {"stop_mic_capture", "{\"epoch\":\"3\"}",
         "invalid args `epoch` for command `stop_mic_capture`: invalid type: string \"3\", "
         "expected u64"},
        // 32-bit integer
        {"perform_haptic", "{\"pattern\":2}", "ok:{\"pattern\":2}"},
        {"perform_haptic", "{\"pattern\":-2147483648}", "ok:{\"pattern\":-2147483648}"},
        {"perform_haptic", "{\"pattern\":3000000000}",
         "invalid args `pattern` for command `perform_haptic`: invalid value: integer "
         "`3000000000`, expected i32"},
        {"perform_haptic", "{\"pattern\":-2147483649}",
         "invalid args `pattern` for command `perform_haptic`: invalid value: integer "
         "`-2147483649`, expected i32"},
        // 64-bit integer, optional integer
        {"delete_local_meeting", "{\"id\":-5}", "ok:{\"id\":-5}"},
        {"delete_local_meeting", "{\"id\":18446744073709551615}",
         "invalid args `id` for command `delete_local_meeting`: invalid value: integer "
         "`18446744073709551615`, expected i64"},
        {"delete_local_meeting", "{\"id\":2.0}",
         "invalid args `id` for command `delete_local_meeting`: invalid type: floating point "
         "`2.0`, expected i64"},
        {"list_local_meetings", "{\"limit\":null,\"offset\":3}",
         "ok:{\"startTime\":null,\"endTime\":null,\"limit\":null,\"offset\":3}"},
        // text and optional text
        {"start_audio_capture", "{\"bundleId\":null}",
         "invalid args `bundleId` for command `start_audio_capture`: invalid type: null, "
         "expected a string"},
        {"stop_recording_session", "{\"sessionId\":7}",
         "invalid args `sessionId` for command `stop_recording_session`: invalid type: integer "
         "`7`, expected a string"},
        // arguments are read in table order: the first failure wins
        {"start_recording_session", "{\"startedAtMs\":-1}",
         "invalid args `sessionId` for command `start_recording_session`: command "
         "start_recording_session missing required key sessionId"},
        // any JSON must be present, null is a value
        {"set_recording_session_metadata", "{}",
         "invalid args `metadata` for command `set_recording_session_metadata`: command "
         "set_recording_session_metadata missing required key metadata"},
        {"set_recording_session_metadata", "{\"metadata\":null}", "ok:{\"metadata\":null}"},
        // lists and records
        {"set_tray_meetings", "{\"meetings\":{}}",
         "invalid args `meetings` for command `set_tray_meetings`: invalid type: map, expected a "
         "sequence"},
        // a record may also come as an array of its values; its own reader checks the length
        {"insert_and_enqueue_recording", "{\"recording\":\"r\",\"operation\":{}}",
         "invalid args `recording` for command `insert_and_enqueue_recording`: invalid type: "
         "string \"r\", expected struct LocalRecordingInput"},
        {"export_recording_assets", "{\"zipName\":\"a\",\"entries\":[{},3]}",
         "invalid args `entries` for command `export_recording_assets`: invalid type: integer "
         "`3`, expected struct ExportFile"},
        // enum
        {"check_permission_status", "{\"permission\":\"camera\"}",
         "invalid args `permission` for command `check_permission_status`: unknown variant "
         "`camera`, expected one of `microphone`, `screenrecording`, `accessibility`, "
         "`autostart`"},
        {"check_permission_status", "{\"permission\":\"microphone\"}",
         "ok:{\"permission\":\"microphone\"}"},
        // channel
        {"register_audio_stream_channel", "{\"stream\":\"input\",\"channel\":\"__CHANNEL__:7\"}",
         "ok:{\"stream\":\"input\",\"channel\":7}"},
        {"register_audio_stream_channel", "{\"stream\":\"input\",\"channel\":\"__CHANNEL__:8\"}",
         "invalid args `channel` for command `register_audio_stream_channel`: channel 8 is not "
         "open in this window"},
        {"register_audio_stream_channel", "{\"stream\":\"input\",\"channel\":\"abc\"}",
         "invalid args `channel` for command `register_audio_stream_channel`: invalid value: "
         "string \"abc\", expected a channel reference"},
        // unknown names, exactly as received
        {"START_RECORDING_SESSION", "{}", "Command START_RECORDING_SESSION not found"},
        {"start_recording_session ", "{}", "Command start_recording_session  not found"},
        {"plugin:fs|read", "{}", "Command plugin:fs|read not found"},
        {"", "{}", "Command  not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        auto reply = call(c.command, Json::parse(c.payload));
        std::string expected = c.expected;
        // An "ok:" entry compares the dumped reply with the text after the prefix. For example, an
        // absent or null optional echoes as null, as in {"epoch":null}.
        if (expected.rfind("ok:", 0) == 0) {
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_EQ(reply->dump(), expected.substr(3));
        } else {
            ASSERT_FALSE(reply.ok()) << reply->dump();
            EXPECT_EQ(reply.error(), expected);
        }
    }
}

// A bytes payload fails on the first declared argument. A command that declares no arguments runs
// anyway and echoes an empty object.
TEST_F(DispatcherFixture, BytesPayloadFailsTheFirstArgumentAndCommandsWithoutArgumentsRun) {
    bind_echo_bodies();
    auto reply = call("upload_file_to_url", std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(),
              "invalid args `filePath` for command `upload_file_to_url`: command "
              "upload_file_to_url expected a value for key filePath but the IPC call used a bytes "
              "payload");
    auto no_args = call("check_meeting_now", std::vector<std::uint8_t>{1});
    ASSERT_TRUE(no_args.ok());
    EXPECT_EQ(no_args->dump(), "{}");
}

// The name exists in the table, but no body is bound in this fixture, so it fails exactly like an
// unknown name.
TEST_F(DispatcherFixture, TableNameWithoutBodyIsNotFound) {
    auto reply = call("get_platform_info", Json::object());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Command get_platform_info not found");
}

// Synchronous commands run on the calling thread, and asynchronous ones run on a pool thread. A
// body that throws becomes the text "<name> panicked: <what>".
TEST_F(DispatcherFixture, SyncRunsOnCallerAsyncOnPoolAndThrowingBodiesBecomeText) {
    std::thread::id sync_thread, async_thread;
    registry.bind("is_detecting_meetings",
                  [&](const CommandArgs&, CommandContext& ctx) -> Result<Json> {
                      sync_thread = std::this_thread::get_id();
                      EXPECT_EQ(ctx.window_label, "overlay");
                      return Json(false);
                  });
    registry.bind("check_zoom_mute_state",
                  [&](const CommandArgs&, CommandContext&) -> Result<Json> {
                      async_thread = std::this_thread::get_id();
                      return Json("unknown");
                  });
    registry.bind("get_debug_info", [](const CommandArgs&, CommandContext&) -> Result<Json> {
        throw std::runtime_error("boom");
    });

    bool replied = false;
    // The fields are the name, payload, window label and an empty channel resolver. The sync body
    // checks that it sees "overlay" as the window label.
    CommandRequest sync_request{"is_detecting_meetings", Json::object(), "overlay", {}};
    dispatcher.dispatch(sync_request, [&](Result<Json> r) {
        replied = true;
        EXPECT_EQ(r->dump(), "false");
    });
    EXPECT_TRUE(replied) << "a synchronous command replies before dispatch returns";
    EXPECT_EQ(sync_thread, std::this_thread::get_id());

    // call blocks until the pool thread replies, so async_thread is set before it is compared.
    auto async_reply = call("check_zoom_mute_state", Json::object());
    EXPECT_EQ(async_reply->dump(), "\"unknown\"");
    EXPECT_NE(async_thread, std::this_thread::get_id());

    auto thrown = call("get_debug_info", Json::object());
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error(), "get_debug_info panicked: boom");
}

}  // namespace
}  // namespace velkin
