/*
 * Checks message-queue behaviour through the recording window class. Posted messages wait in the
 * queue until they are retrieved and dispatched, while sent ones run at once. WM_QUIT comes out
 * after everything posted, and posts and sends from other threads reach the window's own thread.
 * SetUp resets state, creates a hidden top-level window and clears the log before each test. Each
 * test then compares MessagesTo, and sometimes win32_standin's queue and counters, with the
 * expected order.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/tests/recording_window.h"
#include "platform/win32/win32_control.h"

namespace {

using win32_standin_test::CreateChild;
using win32_standin_test::CreateTopLevel;
using win32_standin_test::MessageHook;
using win32_standin_test::MessageLog;
using win32_standin_test::MessagesTo;

constexpr UINT kFirst = WM_APP + 1;
constexpr UINT kSecond = WM_APP + 2;
constexpr UINT kThird = WM_APP + 3;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_standin_test::ResetWithRecordingClass();
    window_ = CreateTopLevel(0, 0, 100, 100);
    // Creation logs WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE; clearing here keeps them out of
    // every test's expected lists.
    MessageLog().clear();
  }

  // The message loop of a program: returns the exit code from WM_QUIT.
  static WPARAM RunLoop() {
    MSG msg{};
    // GetMessageW returns zero on WM_QUIT, so the loop ends there and msg still holds the quit
    // message, whose wParam is the exit code.
    while (GetMessageW(&msg, nullptr, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    return msg.wParam;
  }

  HWND window_ = nullptr;
};

TEST_F(MessagesTest, PostedMessagesWaitForTheLoopSentOnesRunAtOnce) {
  MessageHook() = [](HWND, UINT message, WPARAM,
                     LPARAM) -> std::optional<LRESULT> {
    // Only kSecond is answered, so the send's result can be checked; every other message falls
    // through to DefWindowProcW.
    if (message == kSecond) return 42;
    return std::nullopt;
  };
  ASSERT_TRUE(PostMessageW(window_, kFirst, 0, 0));
  // Posting only queues the message; the procedure has not run yet.
  EXPECT_TRUE(MessageLog().empty());
  EXPECT_EQ(SendMessageW(window_, kSecond, 0, 0), 42);
  EXPECT_EQ(MessagesTo(window_), (std::vector<UINT>{kSecond}));

  MSG msg{};
  // The posted kFirst is still queued after the send, and reaches the procedure only once it is
  // removed and dispatched here.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kFirst);
  DispatchMessageW(&msg);
  EXPECT_EQ(MessagesTo(window_), (std::vector<UINT>{kSecond, kFirst}));
  // That one posted message was all there was, so the queue is now empty.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, QuitEndsTheLoopOnceAfterEveryPostedMessage) {
  PostMessageW(window_, kFirst, 0, 0);
  PostMessageW(window_, kSecond, 0, 0);
  PostQuitMessage(3);
  PostQuitMessage(3);  // Windows keeps one quit flag, not a count.
  PostMessageW(window_, kThird, 0, 0);

  std::vector<UINT> queued;
  for (const MSG& msg : win32_standin::QueuedMessages()) {
    queued.push_back(msg.message);
  }
  // WM_QUIT is listed last even though kThird was posted after it: the quit is held as a flag and
  // handed out only when no posted message is left.
  EXPECT_EQ(queued, (std::vector<UINT>{kFirst, kSecond, kThird, WM_QUIT}));
  // Both calls are counted, though only one WM_QUIT is queued.
  EXPECT_EQ(win32_standin::PostQuitMessageCount(), 2);

  // The loop dispatches all three posted messages before it sees WM_QUIT, then returns the 3 given
  // to PostQuitMessage.
  EXPECT_EQ(RunLoop(), 3u);
  EXPECT_EQ(MessagesTo(window_), (std::vector<UINT>{kFirst, kSecond, kThird}));
  EXPECT_TRUE(win32_standin::QueuedMessages().empty());
}

TEST_F(MessagesTest, PostingFromAnotherThreadWakesABlockedLoop) {
  std::thread poster([this] {
    // The delay gives the main thread time to block in GetMessageW, so the post has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageW(window_, kFirst, 0, 0);
    // A WM_QUIT posted to a null window also ends the loop, with wParam 5 as the exit code.
    PostMessageW(nullptr, WM_QUIT, 5, 0);
  });
  EXPECT_EQ(RunLoop(), 5u);
  poster.join();
  EXPECT_EQ(MessagesTo(window_), (std::vector<UINT>{kFirst}));
}

TEST_F(MessagesTest, SendingFromAnotherThreadRunsOnTheWindowThread) {
  std::thread::id procedure_thread;
  MessageHook() = [&](HWND, UINT message, WPARAM,
                      LPARAM) -> std::optional<LRESULT> {
    if (message != kFirst) return std::nullopt;
    procedure_thread = std::this_thread::get_id();
    return 9;
  };
  LRESULT sent_result = 0;
  std::thread sender([&] {
    // The send blocks this thread until the main loop runs the procedure, and the quit is posted
    // only afterwards, so RunLoop cannot return before the send is handled.
    sent_result = SendMessageW(window_, kFirst, 0, 0);
    PostQuitMessage(0);
  });
  RunLoop();
  sender.join();
  EXPECT_EQ(sent_result, 9);
  // The hook ran on the thread that owns the window and pumps its messages, not on the sending
  // thread.
  EXPECT_EQ(procedure_thread, std::this_thread::get_id());
}

TEST_F(MessagesTest, MessagesForDestroyedWindowsAreDropped) {
  HWND child = CreateChild(window_, 0, 0, 10, 10);
  // Drops the child's creation messages so only what follows is compared.
  MessageLog().clear();
  PostMessageW(child, kFirst, 0, 0);
  MSG held{};
  held.hwnd = child;
  held.message = kSecond;
  // Destroying the child also discards its queued kFirst.
  DestroyWindow(child);
  EXPECT_TRUE(win32_standin::QueuedMessages().empty());
  // A message captured before the destruction is not delivered: dispatch returns 0 and nothing is
  // logged for it.
  EXPECT_EQ(DispatchMessageW(&held), 0);
  // The handle is now stale, so posting to it fails and sets the error.
  EXPECT_FALSE(PostMessageW(child, kFirst, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(MessagesTo(child), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(MessagesTest, InvalidatedVisibleWindowsGetPaintUntilPainted) {
  MSG msg{};
  // Invalidating alone produces no WM_PAINT while the window is hidden; once it is shown,
  // retrieval produces one.
  InvalidateRect(window_, nullptr, FALSE);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // Hidden.
  ShowWindow(window_, SW_SHOW);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageW(&msg);  // The default procedure validates.
  // After the window is validated, no further WM_PAINT appears.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, PumpDispatchesWhatIsQueuedAndLeavesTheQuit) {
  PostMessageW(window_, kFirst, 0, 0);
  PostQuitMessage(0);
  // PumpMessages dispatches the one posted message and returns that count; it stops at WM_QUIT and
  // leaves it queued for the program's own loop.
  EXPECT_EQ(win32_standin::PumpMessages(), 1);
  EXPECT_EQ(MessagesTo(window_), (std::vector<UINT>{kFirst}));
  ASSERT_EQ(win32_standin::QueuedMessages().size(), 1u);
  EXPECT_EQ(win32_standin::QueuedMessages()[0].message,
            static_cast<UINT>(WM_QUIT));
}

}  // namespace
