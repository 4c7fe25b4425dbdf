// The script side playing scenarios through a real message loop, and what
// engine creation does with scenarios that cannot be played.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/scenario.h"
#include "platform/engine/scenario_loader.h"
#include "platform/engine/script_codec.h"
#include "platform/engine/script_methods.h"
#include "platform/engine/script_player.h"
#include "platform/engine/script_schema.h"
#include "platform/engine/tests/test_schemas.h"
#include "platform/win32/win32_control.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch folder and a cleared window and engine state before it writes any
// scenario; TearDown undoes the folder and any change of working directory, so tests may chdir
// into dir_ freely.
class ScriptPlayback : public testing::Test {
 protected:
  void SetUp() override {
    win32_standin::Reset();
    engine_standin::ResetControls();
    // The process id goes into the folder name so two test processes running at once never share a
    // scratch folder.
    dir_ = fs::temp_directory_path() /
           ("engine_script_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The working directory is restored before the removal, because several tests change into dir_
    // and the folder should not be the current one when it is deleted.
    fs::current_path(initial_dir_);
    fs::remove_all(dir_);
  }

  // Parent folders are made first, so callers can write into nested assets folders in one call;
  // binary mode keeps the text byte for byte, and the returned string is ready to append to
  // --scenario=.
  std::string WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // argv holds c_str pointers into `arguments` and `assets`, which both outlive the call; an empty
  // list gives argc 0 and a null argv, which the default-scenario test relies on.
  static VireoDesktopEngineRef Create(const std::vector<std::string>& arguments,
                                      const std::wstring& assets = L"") {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(argument.c_str());
    VireoDesktopEngineProperties properties{};
    properties.assets_path = assets.c_str();
    properties.icu_data_path = L"";
    properties.aot_library_path = L"";
    properties.entrypoint = "";
    properties.entrypoint_argc = static_cast<int32_t>(argv.size());
    properties.entrypoint_argv = argv.empty() ? nullptr : argv.data();
    return VireoDesktopEngineCreate(&properties);
  }

  // Captured when the fixture is constructed, before SetUp or any test body changes directory, so
  // TearDown always returns to where the run started.
  const fs::path initial_dir_ = fs::current_path();
  fs::path dir_;
};

// --- Channel handlers playing the host's part.

void Echo(VireoDesktopMessengerRef messenger,
          const VireoDesktopMessengerMessage* message, void*) {
  // Sends back the exact bytes it got, so the expected reply of each echo call is the value sent.
  VireoDesktopMessengerSendResponse(messenger, message->response_handle,
                                    message->message, message->message_size);
}

// The single byte 0x0f is 15; as a call's reply the tests expect it reported as unknown type code
// 15 at byte 0, and as a method answer as an envelope byte that is neither 0 nor 1.
void Garbage(VireoDesktopMessengerRef messenger,
             const VireoDesktopMessengerMessage* message, void*) {
  const std::uint8_t unknown_type = 0x0f;
  VireoDesktopMessengerSendResponse(messenger, message->response_handle,
                                    &unknown_type, 1);
}

// Answers from another thread, after the callback has returned.
struct LateAnswerer {
  // Filled by AnswerLate or SendLate; the test must join it after Play returns. Assigning a new
  // thread while this one is still joinable calls std::terminate, so each object serves one call.
  std::thread thread;
};
// Bytes and handle are copied into the thread's lambda, so the reply, sent 20 ms later from off
// the loop thread, does not touch the callback's message. The test expects it to arrive as the
// second exchange.
void AnswerLate(VireoDesktopMessengerRef messenger,
                const VireoDesktopMessengerMessage* message, void* data) {
  std::vector<std::uint8_t> bytes(message->message,
                                  message->message + message->message_size);
  const VireoDesktopMessageResponseHandle* handle = message->response_handle;
  static_cast<LateAnswerer*>(data)->thread =
      std::thread([messenger, handle, bytes] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        VireoDesktopMessengerSendResponse(messenger, handle, bytes.data(),
                                          bytes.size());
      });
}

// Destroying the window posts WM_QUIT, which makes GetMessageW return 0 and ends Play's loop;
// WM_CLOSE from the watchdog or a handler reaches this through the default destroy.
LRESULT CALLBACK TopLevelProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

// rfind(prefix, 0) == 0 matches the prefix only at the start of a line; an empty prefix keeps
// every line, and getline also returns a last line that has no newline.
std::vector<std::string> LinesWithPrefix(const std::string& text,
                                         const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// One host-side handler: the channel name it is set on, the callback, and the pointer handed back
// to that callback as its last argument.
struct HostChannel {
  const char* name;
  VireoDesktopMessageCallback callback;
  void* user_data;
};

// What one session left behind: the output captured while it ran, and the results snapshot taken
// after the view is destroyed.
struct Played {
  std::string transcript;  // stdout
  std::string errors;      // stderr
  engine_standin::ScriptResults results;
};

// Plays `scenario` (a file) through a real message loop, with the engine's
// view in a top-level window and `channels` as the host's callbacks, until
// the window closes (after 10 seconds at the latest).
HWND current_top = nullptr;  // the window Play shows the view in

// The schemas the host channels below write their values with.
std::shared_ptr<const engine_standin::script::SchemaSet> host_schemas;

// `assets` (may be empty) is the engine's assets folder, which holds the
// schemas the scenario may name.
Played Play(const std::string& scenario,
            const std::vector<HostChannel>& channels,
            const std::string& record_to = "",
            const std::string& assets = "") {
  // The results stay value-initialized when creation fails, so a failing test reads zero steps
  // rather than the previous session's results.
  Played played;
  // Both variables are unset right after creation, so only this engine sees them, and a later
  // Create or Play in the same test starts without transcript or recording.
  setenv("VIREO_TRANSCRIPT", "1", 1);
  if (!record_to.empty()) setenv("VIREO_RECORD", record_to.c_str(), 1);
  // Capture starts before creation so the "[engine] engine created" line is part of the transcript
  // the first test checks.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // argv points into this local, which lives until Play returns, well past creation.
  const std::string argument = "--scenario=" + scenario;
  const char* argv[] = {argument.c_str()};
  // Each char is widened on its own; an empty string gives an empty path, which the transcript
  // shows as "assets (none)".
  const std::wstring assets_path(assets.begin(), assets.end());
  VireoDesktopEngineProperties properties{};
  properties.assets_path = assets_path.c_str();
  properties.icu_data_path = L"";
  properties.aot_library_path = L"";
  properties.entrypoint = "";
  properties.entrypoint_argc = 1;
  properties.entrypoint_argv = argv;
  VireoDesktopEngineRef engine = VireoDesktopEngineCreate(&properties);
  unsetenv("VIREO_TRANSCRIPT");
  unsetenv("VIREO_RECORD");
  // Capture must be ended even on failure, so both streams are collected before the failure is
  // reported with stderr's text.
  if (engine == nullptr) {
    played.transcript = testing::internal::GetCapturedStdout();
    played.errors = testing::internal::GetCapturedStderr();
    ADD_FAILURE() << "no engine: " << played.errors;
    return played;
  }
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  // Callbacks are set before the view exists, because playback starts only with the first drawn
  // frame, as the idle engine in the first test shows.
  for (const HostChannel& channel : channels) {
    VireoDesktopMessengerSetCallback(messenger, channel.name, channel.callback,
                                     channel.user_data);
  }
  // The size 320 x 200 is what the transcript reports as "view created (320 x 200 physical
  // pixels)".
  VireoDesktopViewControllerRef controller =
      VireoDesktopViewControllerCreate(320, 200, engine);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &TopLevelProc;
  window_class.lpszClassName = L"SCRIPT_TEST_TOP";
  // The return value is not checked: on a second Play in the same process registration fails as
  // the class already exists, and CreateWindowExW uses the first registration.
  RegisterClassW(&window_class);
  const HWND top =
      CreateWindowExW(0, L"SCRIPT_TEST_TOP", L"top", WS_OVERLAPPEDWINDOW, 0, 0,
                      400, 300, nullptr, nullptr, nullptr, nullptr);
  // Kept in a global so CloseWindow, which gets no window handle, can post WM_CLOSE to this
  // session's window.
  current_top = top;
  SetParent(
      VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller)),
      top);
  // Forcing a redraw draws frame 1, which is what starts the scenario.
  VireoDesktopViewControllerForceRedraw(controller);

  // A scenario that never closes must not hang the test.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  // The predicate form returns at once if done was set before the wait and ignores spurious
  // wakeups; only a real 10 s timeout posts WM_CLOSE, which ends the loop through TopLevelProc.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done_cv.wait_for(lock, std::chrono::seconds(10),
                          [&] { return done; })) {
      PostMessageW(top, WM_CLOSE, 0, 0);
    }
  });
  // Runs until WM_QUIT, that is, until the window is destroyed by the scenario's close, a handler,
  // or the watchdog.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex before notifying, so the watchdog cannot check the flag, miss the
    // notification and then time out.
    done = true;
  }
  done_cv.notify_all();
  // Joined before returning because the watchdog's lambda captures mutex, done_cv, done and top by
  // reference.
  watchdog.join();
  // Destroyed before the capture ends, so the "[engine] engine shut down" line lands in the
  // transcript.
  VireoDesktopViewControllerDestroy(controller);
  played.transcript = testing::internal::GetCapturedStdout();
  played.errors = testing::internal::GetCapturedStderr();
  // Read after destruction, so the snapshot includes everything the session did up to its end.
  played.results = engine_standin::LatestScriptResults();
  return played;
}

// --- Host channels that send to the script side.

std::vector<std::uint8_t> Encoded(const std::string& scenario_value) {
  // host_schemas is null unless a test sets it, as the plugin schema test does, so plain values
  // parse without any class or enum names.
  return engine_standin::script::Encode(
      engine_standin::script::ParseValue(scenario_value, host_schemas.get())
          .value);
}

void Answer(VireoDesktopMessengerRef messenger,
            const VireoDesktopMessageResponseHandle* handle,
            const std::string& value) {
  // Encodes a value written in scenario notation and sends it as the response to the given handle.
  const std::vector<std::uint8_t> bytes = Encoded(value);
  VireoDesktopMessengerSendResponse(messenger, handle, bytes.data(),
                                    bytes.size());
}

// Sends "note" 1 and "note" 2 without reply, then answers "sent".
void Notify(VireoDesktopMessengerRef messenger,
            const VireoDesktopMessengerMessage* message, void*) {
  // Both notes are sent before the response, so the script side holds "note" 1 and 2 while the
  // call's reply "sent" is still waiting to be taken.
  for (const char* value : {"1", "2"}) {
    const std::vector<std::uint8_t> bytes = Encoded(value);
    VireoDesktopMessengerSend(messenger, "note", bytes.data(), bytes.size());
  }
  Answer(messenger, message->response_handle, "\"sent\"");
}

// Asks "question" with a reply expected and answers the call with the
// script side's reply once it has come.
struct Asking {
  // Carries the outer call's messenger and response handle into OnAnswer; Ask allocates one per
  // call and OnAnswer deletes it, so the reply callback must run once.
  VireoDesktopMessengerRef messenger;
  const VireoDesktopMessageResponseHandle* handle;
};
// An empty reply is not forwarded, so the outer call then gets no response; in either case the
// Asking is freed here.
void OnAnswer(const std::uint8_t* reply, std::size_t size, void* data) {
  Asking* asking = static_cast<Asking*>(data);
  if (size != 0) {
    VireoDesktopMessengerSendResponse(asking->messenger, asking->handle, reply,
                                      size);
  }
  delete asking;
}
// The reply the scenario gives to "question" becomes the response to this "ask" call, which is why
// the messages test expects the call to reply with that same value.
void Ask(VireoDesktopMessengerRef messenger,
         const VireoDesktopMessengerMessage* message, void*) {
  const std::vector<std::uint8_t> bytes = Encoded("{\"q\": \"name?\"}");
  VireoDesktopMessengerSendWithReply(
      messenger, "question", bytes.data(), bytes.size(), &OnAnswer,
      new Asking{messenger, message->response_handle});
}

// Answers at once and sends "done" from another thread a little later.
struct LateSender {
  // Same single-use rule as LateAnswerer: the test joins the thread after Play.
  std::thread thread;
};
// The call is answered null at once; 30 ms later "done" with i64[5] comes from another thread, so
// the scenario waits for it with "within 5s" while the 50 ms wait that follows sees nothing.
void SendLate(VireoDesktopMessengerRef messenger,
              const VireoDesktopMessengerMessage* message, void* data) {
  Answer(messenger, message->response_handle, "null");
  static_cast<LateSender*>(data)->thread = std::thread([messenger] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::vector<std::uint8_t> bytes = Encoded("i64[5]");
    VireoDesktopMessengerSend(messenger, "done", bytes.data(), bytes.size());
  });
}

// A file that cannot be opened gives an empty string, since nothing is read from the unopened
// buffer.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the recording holds while the "peek" call runs: every finished step
// and nothing of the call itself.
struct Peek {
  // The recording path, read while the "peek" call is still waiting for its answer.
  fs::path recording;
  // The recording's text at that moment, compared later with the steps finished before "peek".
  std::string seen;
};
// Reads the recording from inside the call and answers true, which is how the test shows each step
// is written as soon as it finishes.
void PeekAtRecording(VireoDesktopMessengerRef messenger,
                     const VireoDesktopMessengerMessage* message, void* data) {
  Peek* peek = static_cast<Peek*>(data);
  peek->seen = ReadFile(peek->recording);
  Answer(messenger, message->response_handle, "true");
}

// Answers, then closes the window as a user would.
void CloseWindow(VireoDesktopMessengerRef messenger,
                 const VireoDesktopMessengerMessage* message, void*) {
  // The answer is sent before WM_CLOSE is posted, so the reply null is taken and recorded before
  // the window closes.
  Answer(messenger, message->response_handle, "null");
  PostMessageW(current_top, WM_CLOSE, 0, 0);
}

// The lines of `text` with `prefix`, without those starting with one of
// `left_out`.
std::vector<std::string> LinesWithout(
    const std::string& text, const std::string& prefix,
    const std::vector<std::string>& left_out) {
  // Keeps the lines with `prefix` that start with none of `left_out`; the replay tests use it to
  // drop the lines naming the file and counting failures.
  std::vector<std::string> lines;
  for (const std::string& line : LinesWithPrefix(text, prefix)) {
    bool keep = true;
    for (const std::string& start : left_out) {
      if (line.rfind(start, 0) == 0) keep = false;
    }
    if (keep) lines.push_back(line);
  }
  return lines;
}

// Answers any call with success null after sending on "stream": the event
// 1, an error event, the stream's end, and a call of m(5) that wants no
// answer.
void Stream(VireoDesktopMessengerRef messenger,
            const VireoDesktopMessengerMessage* message, void*) {
  namespace script = engine_standin::script;
  // A default envelope carrying 1, which the scenario sees as "event 1".
  script::Envelope event;
  event.value = script::Value::Int32(1);
  // An error envelope with code "c" and message "m"; with nothing set for details it reads back as
  // error event "c" "m" null.
  script::Envelope error;
  error.kind = script::Envelope::Kind::kError;
  error.code = "c";
  error.message = script::Value::String("m");
  // The empty third send is what the script side reports as the end of the stream, and the last
  // one is a call of m with 5 that wants no answer.
  const std::vector<std::uint8_t> sends[] = {
      script::EncodeEnvelope(event),
      script::EncodeEnvelope(error),
      {},
      script::EncodeMethodCall("m", script::Value::Int32(5))};
  for (const std::vector<std::uint8_t>& bytes : sends) {
    VireoDesktopMessengerSend(messenger, "stream", bytes.data(), bytes.size());
  }
  // A default Envelope is success with no value, reported to the scenario as "success null".
  const std::vector<std::uint8_t> answer =
      script::EncodeEnvelope(script::Envelope());
  VireoDesktopMessengerSendResponse(messenger, message->response_handle,
                                    answer.data(), answer.size());
}

TEST_F(ScriptPlayback, PlaysThroughTheLoopAndClosesTheWindow) {
  const std::string scenario = WriteFile(dir_ / "s.txt", R"(
call echo [1, "two", 3.5]
expect reply [1, "two", 3.5]
call late {"k": i64[7]}
expect reply {"k": i64[7]}
call garbage null
call missing 1
expect unhandled
call echo 5
expect reply 6  # fails on purpose
close
)");
  // Nothing plays before the first frame is drawn.
  VireoDesktopEngineRef idle = Create({"--scenario=" + scenario});
  // Creation alone plays nothing: without a view no frame is drawn, so steps_run stays 0.
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(engine_standin::LatestScriptResults().steps_run, 0u);
  VireoDesktopEngineDestroy(idle);

  LateAnswerer late;
  // "missing" has no handler, so its reply is "(no handler)"; the close step makes no exchange,
  // leaving five replies for six steps.
  const Played played = Play(scenario, {{"echo", &Echo, nullptr},
                                        {"garbage", &Garbage, nullptr},
                                        {"late", &AnswerLate, &late}});
  // The late answer's thread may still be joinable after Play; it is joined before `late` goes out
  // of scope.
  if (late.thread.joinable()) late.thread.join();

  const engine_standin::ScriptResults& results = played.results;
  EXPECT_EQ(results.scenario_path, scenario);
  EXPECT_EQ(results.steps_total, 6u);
  EXPECT_EQ(results.steps_run, 6u);
  EXPECT_TRUE(results.close_posted);
  std::vector<std::string> replies;
  for (const auto& exchange : results.exchanges)
    replies.push_back(exchange.reply);
  EXPECT_EQ(replies, (std::vector<std::string>{
                         "[1, \"two\", 3.5]", "{\"k\": i64[7]}",
                         "(undecodable: unknown type code 15 at byte 0)",
                         "(no handler)", "5"}));
  // Told by the file's name, at the line that checks: the call's own when
  // it has no expectation, else the expectation's.
  EXPECT_EQ(results.failed_expectations,
            (std::vector<std::string>{
                "expectation failed (s.txt:6): garbage: the reply does not "
                "decode: unknown type code 15 at byte 0",
                "expectation failed (s.txt:10): echo: expected reply 6, got 5",
            }));
  // Each failure is also written to stderr with the "[script] " prefix, in the same order as
  // failed_expectations.
  EXPECT_EQ(LinesWithPrefix(played.errors, "[script] "),
            (std::vector<std::string>{
                "[script] " + results.failed_expectations[0],
                "[script] " + results.failed_expectations[1],
            }));
  // The view shows the end of the session: the last reply, both failures.
  EXPECT_EQ(results.view_status,
            (std::vector<std::string>{"s.txt", "finished, step 6 of 6",
                                      "last call: echo", "reply: 5",
                                      "failed expectations: 2"}));

  // The checks below index into script_lines, which assumes the transcript has at least three
  // "[script] " lines.
  const auto script_lines = LinesWithPrefix(played.transcript, "[script] ");
  // The file's name only: the line is the same wherever the file is.
  EXPECT_EQ(script_lines.front(), "[script] playing s.txt (6 steps)");
  EXPECT_EQ(script_lines[1], "[script] -> echo [1, \"two\", 3.5]");
  EXPECT_EQ(script_lines[2], "[script] <- echo [1, \"two\", 3.5]");
  EXPECT_EQ(script_lines.back(),
            "[script] scenario finished: 6 steps, 2 failed expectations");
  // The argument list is echoed in full and the assets folder shows as "(none)" because Play
  // passed an empty path.
  EXPECT_EQ(LinesWithPrefix(played.transcript, "[engine] "),
            (std::vector<std::string>{
                "[engine] engine created: assets (none), scenario " + scenario +
                    ", arguments [\"--scenario=" + scenario + "\"]",
                "[engine] view created (320 x 200 physical pixels)",
                "[engine] frame 1 drawn",
                "[engine] engine shut down (0 registrars destroyed)"}));
}

TEST_F(ScriptPlayback, CloseDelayKeepsTheWindowOpenAndTheTranscriptAlike) {
  const std::string scenario =
      WriteFile(dir_ / "c.txt", "call echo 1\nexpect reply 1\nclose\n");
  // A run without delay gives the transcript to compare with; the delayed run must take at least
  // 300 ms yet print the same script lines.
  const Played quick = Play(scenario, {{"echo", &Echo, nullptr}});
  setenv("VIREO_CLOSE_DELAY", "300", 1);
  const auto start = std::chrono::steady_clock::now();
  const Played watched = Play(scenario, {{"echo", &Echo, nullptr}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Unset right after the delayed run, so no later test in the process inherits the delay.
  unsetenv("VIREO_CLOSE_DELAY");

  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_TRUE(watched.results.close_posted);
  EXPECT_TRUE(watched.results.failed_expectations.empty());
  EXPECT_EQ(LinesWithPrefix(watched.transcript, "[script] "),
            LinesWithPrefix(quick.transcript, "[script] "));
}

// Under a scenario test nobody would close the window of a scenario that
// ran out of steps: it fails and closes the window at once.
TEST_F(ScriptPlayback, ScenarioTestFailsAnEndWithoutClose) {
  const std::string scenario =
      WriteFile(dir_ / "open.txt", "call echo 1\nexpect reply 1\n");
  setenv("VIREO_SCENARIO_TEST", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  const Played played = Play(scenario, {{"echo", &Echo, nullptr}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  unsetenv("VIREO_SCENARIO_TEST");

  // Finishing in under 5 s shows the window was closed by the failure, not by Play's 10 s
  // watchdog.
  EXPECT_LT(elapsed, std::chrono::seconds(5));  // Play's watchdog takes 10
  EXPECT_EQ(played.results.failed_expectations,
            std::vector<std::string>{
                "expectation failed (open.txt:2): the scenario ended without "
                "'close' (a scenario test closes the window)"});
  // The window was closed by the failure, not by a close step, so close_posted stays false.
  EXPECT_FALSE(played.results.close_posted);
  EXPECT_EQ(LinesWithPrefix(played.transcript, "[script] ").back(),
            "[script] scenario finished: 1 steps, 1 failed expectations");
}

// Unset, empty and "0" are not a scenario test; any other text, including "yes", is.
TEST(ScenarioTest, SetNotEmptyAndNotZeroIsATest) {
  EXPECT_FALSE(engine_standin::IsScenarioTest(nullptr));
  EXPECT_FALSE(engine_standin::IsScenarioTest(""));
  EXPECT_FALSE(engine_standin::IsScenarioTest("0"));
  EXPECT_TRUE(engine_standin::IsScenarioTest("1"));
  EXPECT_TRUE(engine_standin::IsScenarioTest("yes"));
}

// Only plain decimal digits count: 3600000 ms is one hour and is the largest accepted value,
// leading zeros are allowed, and signs, spaces, units or values too large for the count all give
// no delay.
TEST(CloseDelay, DigitsUpToAnHourAreTheDelayAnythingElseIsNone) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    milliseconds delay;
  } cases[] = {
      {nullptr, milliseconds(0)},
      {"", milliseconds(0)},
      {"0", milliseconds(0)},
      {"1500", milliseconds(1500)},
      {"0000000000000000000000001500", milliseconds(1500)},
      {"3600000", milliseconds(3'600'000)},  // the limit
      {"3600001", milliseconds(0)},          // one past it
      {"36000000", milliseconds(0)},
      // More digits than a count holds: refused, never wrapped.
      {"9223372036854775807", milliseconds(0)},
      {"9223372036854775808", milliseconds(0)},
      {"99999999999999999999999999", milliseconds(0)},
      {"18446744073709551616", milliseconds(0)},
      {"-5", milliseconds(0)},
      {"+5", milliseconds(0)},
      {"15s", milliseconds(0)},
      {" 15", milliseconds(0)},
  };
  // The message names the case, and "(unset)" stands in for the null pointer that cannot be
  // streamed.
  for (const Case& c : cases) {
    EXPECT_EQ(engine_standin::CloseDelayFromText(c.text), c.delay)
        << (c.text == nullptr ? "(unset)" : c.text);
  }
}

TEST_F(ScriptPlayback, MessagesFromTheHostAreTakenInOrderAndAnswered) {
  const std::string scenario = WriteFile(dir_ / "messages.txt", R"(
call notify null
expect message note 1
reply "thanks"                    # fails: no reply wanted
expect no message question        # fine: nothing asked yet
call ask null
expect message question {"q": "name?"}
reply "tavrin"                    # the call is answered with this
expect reply "tavrin"
expect no message                 # fails: "note" 2 is still there
call late null
expect message done within 5s     # comes from another thread
expect message done within 50ms   # never comes
reply 0                           # nothing to answer: not sent
call notify null                  # two more notes, one taken
expect message note 3
close
)");
  // The late sender's thread is joined after Play, before `late` is destroyed.
  LateSender late;
  const Played played = Play(scenario, {{"notify", &Notify, nullptr},
                                        {"ask", &Ask, nullptr},
                                        {"late", &SendLate, &late}});
  if (late.thread.joinable()) late.thread.join();

  EXPECT_EQ(LinesWithPrefix(played.transcript, "[script] "),
            (std::vector<std::string>{
                "[script] playing messages.txt (15 steps)",
                // A call's reply is taken where the scenario waits for it.
                "[script] -> notify null",
                "[script] <= note 1",
                "[script] no message on question",
                "[script] <- notify \"sent\"",
                "[script] -> ask null",
                "[script] <= question {\"q\": \"name?\"}",
                "[script] => question \"tavrin\"",
                "[script] <- ask \"tavrin\"",
                "[script] <= note 2",
                "[script] -> late null",
                "[script] <= done i64[5]",
                "[script] no message on done within 50ms",
                "[script] <- late null",
                "[script] -> notify null",
                "[script] <= note 1",
                "[script] <- notify \"sent\"",
                "[script] close",
                "[script] scenario finished: 15 steps, 5 failed "
                "expectations",
            }));
  // Each failure names the file and the line of the step that checks it, the close line for a
  // message nobody took.
  const std::string at = "expectation failed (messages.txt:";
  EXPECT_EQ(played.results.failed_expectations,
            (std::vector<std::string>{
                at + "4): note: a reply to a message that wanted none",
                at + "10): expected no message, got one on note: 2",
                at + "13): done: expected a message within 50ms, none came",
                at + "16): note: expected message 3, got 1",
                at + "17): note: a message nobody waited for: 2",
            }));
  EXPECT_EQ(played.results.steps_run, 15u);
  EXPECT_TRUE(played.results.close_posted);
}

TEST_F(ScriptPlayback, RecordingWritesTheSessionAndReplaysIt) {
  // "expect message question" with no value takes any value, and the recording writes down the
  // value that came; "expect message note" is recorded as "note 1".
  const std::string scenario = WriteFile(dir_ / "recorded_from.txt", R"(
call echo [options{api_key: "AIzaSy-0123456789-full-key", app_id: "a", messaging_sender_id: "s", project_id: "p"}, nan, "\u{1F426}"]
call ask null
expect message question           # any value
reply "tavrin"
expect reply "tavrin"
call missing 1
call peek null
call notify null
expect message note
expect message note 2
expect message never within 20ms  # fails: what happened is recorded
close
)");
  const fs::path recording = dir_ / "recording.txt";
  // Peek starts with an empty `seen`, filled only when the scenario's "peek" call runs.
  Peek peek{recording, ""};
  const std::vector<HostChannel> channels = {{"echo", &Echo, nullptr},
                                             {"ask", &Ask, nullptr},
                                             {"notify", &Notify, nullptr},
                                             {"peek", &PeekAtRecording, &peek}};
  // The Nimbus classes come from their schema in the assets folder.
  const fs::path assets = dir_ / "assets";
  fs::create_directories(assets);
  // The options class written in the echo call is known only through this schema copied into the
  // assets folder.
  fs::copy_file(engine_standin::script::test_schemas::NimbusSchemaPath(),
                assets / "nimbus_core_interface.hostapi");
  const Played original =
      Play(scenario, channels, recording.string(), assets.string());
  // Only the wait for "never" fails; the recording still writes it as an "expect no message" line,
  // so the replay passes it.
  EXPECT_EQ(original.results.failed_expectations.size(), 1u);

  const std::string header =
      "# A recorded session of recorded_from.txt: each call the script side "
      "made,\n"
      "# with the reply it got, and each message from the host it took.\n"
      "# Play it with --scenario=<this file>. API keys are written in "
      "full.\n\n";
  const std::string before_peek =
      header +
      "call echo [options{api_key: \"AIzaSy-0123456789-full-key\", app_id: "
      "\"a\", messaging_sender_id: \"s\", project_id: \"p\"}, nan, "
      "\"\xF0\x9F\x90\xA6\"]\n"
      "expect reply [options{api_key: \"AIzaSy-0123456789-full-key\", app_id: "
      "\"a\", messaging_sender_id: \"s\", project_id: \"p\"}, nan, "
      "\"\xF0\x9F\x90\xA6\"]\n"
      "call ask null\n"
      "expect message question {\"q\": \"name?\"}\n"
      "reply \"tavrin\"\n"
      "expect reply \"tavrin\"\n"
      "call missing 1\n"
      "expect unhandled\n";
  // Written as the session went: while "peek" waited for its answer, every
  // finished step was in the file, and nothing of the call itself.
  EXPECT_EQ(peek.seen, before_peek);
  // Messages taken before a call's reply come first, so notify's "expect reply" follows both
  // notes, and the recording ends with close.
  EXPECT_EQ(ReadFile(recording), before_peek +
                                     "call peek null\n"
                                     "expect reply true\n"
                                     "call notify null\n"
                                     "expect message note 1\n"
                                     "expect message note 2\n"
                                     "expect no message never within 20ms\n"
                                     "expect reply \"sent\"\n"
                                     "close\n");

  // Copied under another name so the replay does not write over the file it plays; copy_file fails
  // if the target exists, which the fresh folder rules out.
  const fs::path replay_file = dir_ / "replayed.txt";
  fs::copy_file(recording, replay_file);
  const Played replay =
      Play(replay_file.string(), channels, "", assets.string());
  // The replay sets no recording and must pass every expectation, because each one holds what
  // actually came.
  EXPECT_TRUE(replay.results.failed_expectations.empty()) << replay.errors;
  EXPECT_TRUE(replay.results.close_posted);
  // The same session: every line but the file's name and the count of
  // failures.
  const std::vector<std::string> left_out = {"[script] playing ",
                                             "[script] scenario finished"};
  EXPECT_EQ(LinesWithout(replay.transcript, "[script] ", left_out),
            LinesWithout(original.transcript, "[script] ", left_out));
  // Equal counts show that the two left-out lines were the only differences.
  EXPECT_EQ(LinesWithPrefix(replay.transcript, "[script] ").size(),
            LinesWithPrefix(original.transcript, "[script] ").size());
}

// A plugin's typed interface from its schema: a host API call by name, the
// host's call of a script API method awaited and answered by name, and a
// class and an enum by name; the recording writes the same notation and
// replays.
constexpr char kGreeterSchema[] = R"(
package greeter;
namespace greeter;
enum Tone { kPlain; kLoud; }
class Greeting { text: string; tone: Tone; times_before: int?; }
host_api GreeterHostApi { greet(name: string, tone: Tone?) -> Greeting; }
script_api GreeterEvents { greeted(greeting: Greeting) -> bool; }
)";
// The channel is "dev.vireo.hostapi." followed by the schema's package, the host API and the
// method, as the transcript lines below print it.
constexpr char kGreetChannel[] = "dev.vireo.hostapi.greeter.GreeterHostApi.greet";

// Tells the script side of the greeting, then answers the call.
void OnGreetedAnswer(const std::uint8_t*, std::size_t, void* data) {
  // The script side's reply to "greeted" is ignored; the call always gets the upper-case greeting
  // with times_before 1.
  Asking* asking = static_cast<Asking*>(data);
  Answer(asking->messenger, asking->handle,
         "[Greeting{text: \"HELLO, ADA\", tone: Tone.kLoud, times_before: 1}]");
  delete asking;
}
void Greet(VireoDesktopMessengerRef messenger,
           const VireoDesktopMessengerMessage* message, void*) {
  // Greet waits for the script side's reply to "greeted" before it answers the original call
  // through OnGreetedAnswer.
  const std::vector<std::uint8_t> bytes =
      Encoded("[Greeting{text: \"Hello, Ada\", tone: Tone.kLoud}]");
  VireoDesktopMessengerSendWithReply(
      messenger, "dev.vireo.hostapi.greeter.GreeterEvents.greeted",
      bytes.data(), bytes.size(), &OnGreetedAnswer,
      new Asking{messenger, message->response_handle});
}

TEST_F(ScriptPlayback, SpeaksAPluginsSchemaAndRecordsInItsNotation) {
  const fs::path assets = dir_ / "assets";
  WriteFile(assets / "greeter.hostapi", kGreeterSchema);
  // Encoded uses this set, so the handlers can write Greeting and Tone by name; it is reset at the
  // end of the test so later tests parse without it.
  host_schemas = engine_standin::script::test_schemas::SchemasOf(
      {{"greeter.hostapi", kGreeterSchema}});
  const std::string steps =
      "call GreeterHostApi.greet(name: \"Ada\", tone: Tone.kLoud)\n"
      "expect call GreeterEvents.greeted(greeting: Greeting{text: "
      "\"Hello, Ada\", tone: Tone.kLoud})\n"
      "reply result true\n"
      "expect result Greeting{text: \"HELLO, ADA\", tone: Tone.kLoud, "
      "times_before: 1}\n"
      "close\n";
  const std::string scenario = WriteFile(dir_ / "typed.txt", steps);
  const fs::path recording = dir_ / "recording.txt";
  const std::vector<HostChannel> channels = {{kGreetChannel, &Greet, nullptr}};
  const Played played =
      Play(scenario, channels, recording.string(), assets.string());
  EXPECT_TRUE(played.results.failed_expectations.empty()) << played.errors;
  // The transcript shows classes and enum fields by name.
  EXPECT_EQ(
      LinesWithPrefix(played.transcript, "[script] <"),
      (std::vector<std::string>{
          "[script] <= dev.vireo.hostapi.greeter.GreeterEvents.greeted "
          "[Greeting{text: \"Hello, Ada\", tone: Tone.kLoud}]",
          "[script] <- dev.vireo.hostapi.greeter.GreeterHostApi.greet "
          "[Greeting{text: \"HELLO, ADA\", tone: Tone.kLoud, times_before: "
          "1}]"}));
  // The recording is the scenario itself.
  const std::string recorded = ReadFile(recording);
  // The recording's header ends at its first blank line; everything after it must equal the steps
  // as written.
  EXPECT_EQ(recorded.substr(recorded.find("\n\n") + 2), steps);

  const Played replay = Play(recording.string(), channels, "", assets.string());
  EXPECT_TRUE(replay.results.failed_expectations.empty()) << replay.errors;
  EXPECT_TRUE(replay.results.close_posted);

  // What the host sends is checked against the schema's names.
  const std::string wrong = WriteFile(
      dir_ / "wrong.txt",
      "call GreeterHostApi.greet(name: \"Ada\")\n"
      "expect call GreeterEvents.greeted(greeting: Greeting{text: "
      "\"Hello, Ada\", tone: Tone.kPlain})\n"
      "reply error \"busy\" \"not now\"\n"
      "expect result Greeting{text: \"hello, ada\", tone: Tone.kLoud}\n"
      "close\n");
  // Only values are compared: the missing tone in the call and the error reply pass, while the
  // different tone and the lower-case text each fail at their own line.
  const Played failed = Play(wrong, channels, "", assets.string());
  EXPECT_EQ(
      failed.results.failed_expectations,
      (std::vector<std::string>{
          "expectation failed (wrong.txt:2): "
          "dev.vireo.hostapi.greeter.GreeterEvents.greeted: expected message "
          "[Greeting{text: \"Hello, Ada\", tone: Tone.kPlain}], got "
          "[Greeting{text: \"Hello, Ada\", tone: Tone.kLoud}]",
          "expectation failed (wrong.txt:4): "
          "dev.vireo.hostapi.greeter.GreeterHostApi.greet: expected reply "
          "[Greeting{text: \"hello, ada\", tone: Tone.kLoud}], got "
          "[Greeting{text: \"HELLO, ADA\", tone: Tone.kLoud, times_before: "
          "1}]"}));
  // Cleared so that Encoded in later tests again parses plain values only.
  host_schemas.reset();
}

// Method steps that get something else than they expect say what came,
// and the recording writes down what came, so that it replays cleanly.
TEST_F(ScriptPlayback, MethodStepsSayWhatCameInstead) {
  const std::string scenario = WriteFile(dir_ / "methods.txt", R"(
listen stream null
expect event 2
expect error event "x"
expect event
expect success 5
expect invoke stream other
answer success 1               # not sent: the call wants no answer
invoke garbage m null
expect success
invoke missing m null          # no handler: not implemented
expect not implemented
expect invoke stream m within 20ms
invoke missing "" null         # an empty method name is a name too
expect not implemented
close
)");
  const fs::path recording = dir_ / "recording.txt";
  const std::vector<HostChannel> channels = {{"stream", &Stream, nullptr},
                                             {"garbage", &Garbage, nullptr}};
  // No assets are given, so the scenario uses plain values only.
  const Played played = Play(scenario, channels, recording.string());
  // Not implemented is an answer, not an error, in the view as anywhere.
  EXPECT_EQ(played.results.view_status,
            (std::vector<std::string>{
                "methods.txt", "finished, step 11 of 11", "last call: missing",
                "reply: not implemented", "failed expectations: 8"}));
  // The empty name is written quoted, so that the line reads back.
  EXPECT_NE(ReadFile(recording).find("\ninvoke missing \"\" null\n"
                                     "expect not implemented\n"),
            std::string::npos)
      << ReadFile(recording);
  const std::string at = "expectation failed (methods.txt:";
  EXPECT_EQ(played.results.failed_expectations,
            (std::vector<std::string>{
                at + "3): stream: expected event 2, got event 1",
                at + "4): stream: expected error event \"x\", got error "
                     "event \"c\" \"m\" null",
                at + "5): stream: expected event, got end of stream",
                // The listen's answer, checked at its expectation's line.
                at + "6): stream.listen: expected success 5, got success null",
                at + "7): stream: expected invoke other, got m 5",
                at + "8): stream: an answer to a call that wanted none",
                at + "10): garbage.m: the answer does not decode: envelope "
                     "byte 15 is neither 0 (success) nor 1 (error) at byte 0",
                at + "13): stream: expected a call within 20ms, none came",
            }));
  // Failures do not stop playback: every step runs.
  EXPECT_EQ(played.results.steps_run, played.results.steps_total);

  const fs::path replay_file = dir_ / "replayed.txt";
  fs::copy_file(recording, replay_file);
  // The replay is played without recording; what it still fails shows which failures came from the
  // session itself.
  const Played replay = Play(replay_file.string(), channels);
  // Only an answer that does not decode fails again: it does wherever it
  // comes.
  ASSERT_EQ(replay.results.failed_expectations.size(), 1u)
      << ReadFile(recording);
  // The undecodable answer fails on replay too, because the recording cannot write down a value
  // that did not decode.
  EXPECT_NE(replay.results.failed_expectations[0].find(
                "garbage.m: the answer does not decode"),
            std::string::npos);
  const std::vector<std::string> left_out = {"[script] playing ",
                                             "[script] scenario finished"};
  EXPECT_EQ(LinesWithout(replay.transcript, "[script] ", left_out),
            LinesWithout(played.transcript, "[script] ", left_out));
}

TEST_F(ScriptPlayback, RecordingEndsWithCloseHoweverTheWindowCloses) {
  // The handler closes the window while the last step waits, so that step is never finished and
  // never recorded.
  const std::string scenario = WriteFile(dir_ / "s.txt", R"(
call shut null
expect reply null
expect message never   # the window closes while this waits
)");
  const fs::path recording = dir_ / "recording.txt";
  const Played played =
      Play(scenario, {{"shut", &CloseWindow, nullptr}}, recording.string());
  const std::string text = ReadFile(recording);
  // The recording ends with close even though the scenario has none.
  const std::string end = "call shut null\nexpect reply null\nclose\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
  // Cut short, not finished: nothing failed.
  EXPECT_TRUE(played.results.failed_expectations.empty());

  // A recording that cannot be made stops the start with one line.
  const std::string missing = (dir_ / "no-such-folder" / "r.txt").string();
  // The folder does not exist, so the recording file cannot be opened and creation fails.
  setenv("VIREO_RECORD", missing.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Create({"--scenario=" + scenario}), nullptr);
  unsetenv("VIREO_RECORD");
  // The line ends with the system's text for the missing folder.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Engine stand-in: cannot record to " + missing +
                ": No such file or directory\n");
}

TEST_F(ScriptPlayback, UnplayableScenarioFailsCreationWithOneLine) {
  // "call ch" is 7 characters, so column 8 is just past the channel, where the missing value
  // should start.
  const std::string bad = WriteFile(dir_ / "bad.txt", "call ch\n");
  // One byte over kMaxScenarioBytes, which the error message names as 1048576.
  const std::string big =
      WriteFile(dir_ / "big.txt",
                std::string(engine_standin::kMaxScenarioBytes + 1, '#'));
  const std::string absent = (dir_ / "absent.txt").string();
  const std::string good = WriteFile(dir_ / "good.txt", "close\n");
  // Schemas the script side cannot use, each in an assets folder of its
  // own.
  WriteFile(dir_ / "unreadable" / "a.hostapi", "package a;\nclass {");
  // Two schemas in the same package with the same class name in different namespaces clash, since
  // the channels are by package.
  WriteFile(dir_ / "twice" / "a.hostapi",
            "package p; namespace a; class Greeting { text: string; }");
  WriteFile(dir_ / "twice" / "b.hostapi",
            "package p; namespace b; class Greeting { text: string; }");
  WriteFile(dir_ / "same_code" / "a.hostapi",
            "package p; namespace a; class A { text: string; }");
  WriteFile(dir_ / "same_code" / "b.hostapi",
            "package p; namespace b; class B { text: string; }");
  // Relative paths from here on, such as "nowhere\assets", resolve inside the scratch folder.
  fs::current_path(dir_);
  struct Case {
    std::vector<std::string> arguments;
    std::wstring assets;
    std::string line;  // the one stderr line, up to where it varies
  };
  // With no arguments the default scenario is looked for in the assets folder, shown with slashes;
  // the line is compared only up to the part that names the executable's folder.
  const Case cases[] = {
      {{"--scenario=" + absent},
       L"",
       "Engine stand-in: cannot read scenario " + absent + ": no such file\n"},
      {{"--scenario=" + bad},
       L"",
       "Engine stand-in: scenario " + bad +
           ":1:8: missing value after the channel\n"},
      {{"--scenario=" + big},
       L"",
       "Engine stand-in: cannot read scenario " + big +
           ": larger than 1048576 bytes\n"},
      {{"--scenario=" + dir_.string()},
       L"",
       "Engine stand-in: cannot read scenario " + dir_.string() +
           ": not a regular file\n"},
      {{"--scenario="},
       L"",
       "Engine stand-in: --scenario= needs a file path\n"},
      {{"--scenario=" + good},
       (dir_ / "unreadable").wstring(),
       "Engine stand-in: schema " + (dir_ / "unreadable" / "a.hostapi").string() +
           ":2:1: expected 'namespace', found 'class'\n"},
      {{"--scenario=" + good},
       (dir_ / "twice").wstring(),
       "Engine stand-in: schemas " + (dir_ / "twice" / "a.hostapi").string() +
           " and " + (dir_ / "twice" / "b.hostapi").string() +
           " both declare class 'Greeting' for the channels of package 'p'\n"},
      {{"--scenario=" + good},
       (dir_ / "same_code").wstring(),
       "Engine stand-in: schemas " +
           (dir_ / "same_code" / "a.hostapi").string() + " and " +
           (dir_ / "same_code" / "b.hostapi").string() +
           " both declare type code '129' for the channels of package 'p'\n"},
      {{},
       L"nowhere\\assets",
       "Engine stand-in: cannot read scenario "
       "nowhere/assets/default_scenario.txt: the assets folder is neither "
       "beside the executable ("},
  };
  // SCOPED_TRACE names the case in any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Create(c.arguments, c.assets), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.substr(0, c.line.size()), c.line);
    // Each failure must be exactly one line on stderr.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  }

  // With scenarios switched off nothing is read, so nothing fails.
  engine_standin::SetScenariosEnabled(false);
  // The scenario file does not exist, yet creation succeeds, since it is never read.
  VireoDesktopEngineRef engine = Create({"--scenario=" + absent});
  EXPECT_NE(engine, nullptr);
  VireoDesktopEngineDestroy(engine);
}

TEST_F(ScriptPlayback, FindsTheDefaultScenarioAndHonoursTheArgument) {
  // The default scenario lives under the assets folder relative to the working directory.
  WriteFile(dir_ / "data" / "vireo_assets" / "default_scenario.txt",
            "call a 1\n");
  const std::string other =
      WriteFile(dir_ / "other.txt", "call b 2\ncall c 3\n");
  // The executable's folder has no data\vireo_assets: the current
  // directory's is used.
  fs::current_path(dir_);

  // "--x" is not a scenario argument, so the default scenario is loaded: one call gives one step.
  VireoDesktopEngineRef engine = Create({"--x"}, L"data\\vireo_assets");
  ASSERT_NE(engine, nullptr);
  auto results = engine_standin::LatestScriptResults();
  // The assets path is given with backslashes but reported with slashes.
  EXPECT_EQ(results.scenario_path, "data/vireo_assets/default_scenario.txt");
  EXPECT_EQ(results.steps_total, 1u);
  VireoDesktopEngineDestroy(engine);

  // An explicit --scenario= wins over the default that is also present: two calls give two steps.
  engine = Create({"--scenario=" + other}, L"data\\vireo_assets");
  ASSERT_NE(engine, nullptr);
  results = engine_standin::LatestScriptResults();
  EXPECT_EQ(results.scenario_path, other);
  EXPECT_EQ(results.steps_total, 2u);
  VireoDesktopEngineDestroy(engine);
}

}  // namespace
