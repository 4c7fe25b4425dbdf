/*
 * Tests BinaryMessengerImpl against an engine from engine_standin, whose helpers record what the
 * messenger sends, answer sent messages, deliver incoming messages, and count callback
 * registrations and references on the messenger handle. Each fixture test gets a fresh engine and
 * messenger in SetUp. TearDown destroys the engine before it releases the messenger, and
 * ShutDownEngine lets a test end the engine earlier. The tests cover sends with and without a
 * reply, ending pending replies, handler registration per channel, answering through BinaryReply
 * copies, and handler or reply errors, which go to stderr instead of the caller. A final test
 * without the fixture races a reply on another thread against engine destruction.
 */
#include "messaging/binary_messenger_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/tests/test_support.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/bounded_wait.h"

namespace vireo {
namespace {

using messaging_test::Bytes;
using messaging_test::StderrCapture;

// Every test uses this channel; the engine helpers look up sent messages and callbacks by this
// name.
constexpr char kMessengerChannel[] = "test/channel";
// Written to stderr each time an already answered BinaryReply is called again;
// CopiesOfAReplyAnswerOnceTogether expects it once per extra call.
constexpr char kDuplicateLine[] =
    "Error: Response can be set only once. Ignoring duplicate response.";

class BinaryMessengerImplTest : public testing::Test {
 protected:
  // The messenger wraps the engine's messenger handle, so the engine must exist first; ASSERT_NE
  // stops the test before a null engine could be used.
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    ASSERT_NE(engine_, nullptr);
    handle_ = VireoDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<BinaryMessengerImpl>(handle_);
  }
  // ShutDownEngine runs before messenger_.reset(), so the messenger always outlives the engine,
  // the same order as in tests that shut the engine down themselves.
  void TearDown() override {
    ShutDownEngine();
    messenger_.reset();
  }

  // Nulling engine_ makes a second call do nothing, so TearDown after a test's own ShutDownEngine
  // does not destroy the engine twice.
  void ShutDownEngine() {
    if (engine_ != nullptr) VireoDesktopEngineDestroy(engine_);
    engine_ = nullptr;
  }

  VireoDesktopEngineRef engine_ = nullptr;
  // Kept after ShutDownEngine; the engine helpers take it to inspect traffic and reference counts.
  VireoDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

// With no reply callback, the message reaches the engine with expects_reply false and its bytes
// unchanged.
TEST_F(BinaryMessengerImplTest, SendWithoutReplyUsesThePlainSend) {
  const auto message = Bytes({1, 2, 3});
  messenger_->Send(kMessengerChannel, message.data(), message.size());
  const auto sent = engine_standin::TakeSentMessages(handle_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, kMessengerChannel);
  EXPECT_EQ(sent[0].bytes, message);
  EXPECT_FALSE(sent[0].expects_reply);
}

// The engine can answer a sent message only once: the second AnswerSentMessage on the same id
// returns false, and the reply has run exactly once with {4, 5}.
TEST_F(BinaryMessengerImplTest, SendWithReplyGetsTheAnswerOnce) {
  const auto message = Bytes({9});
  std::vector<std::vector<std::uint8_t>> replies;
  messenger_->Send(kMessengerChannel, message.data(), message.size(),
                   [&](const std::uint8_t* bytes, std::size_t size) {
                     replies.emplace_back(bytes, bytes + size);
                   });
  const auto sent = engine_standin::TakeSentMessages(handle_);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].expects_reply);
  const auto answer = Bytes({4, 5});
  EXPECT_TRUE(engine_standin::AnswerSentMessage(handle_, sent[0].id,
                                                answer.data(), answer.size()));
  EXPECT_FALSE(engine_standin::AnswerSentMessage(handle_, sent[0].id,
                                                 answer.data(), answer.size()));
  EXPECT_EQ(replies, std::vector<std::vector<std::uint8_t>>{answer});
}

// With sends refused, the reply callback is destroyed without running: alive's use count falls
// back to 1 once the lambda's copy of it is gone.
TEST_F(BinaryMessengerImplTest, RefusedSendFreesTheReplyUncalled) {
  engine_standin::SetSendsRefused(handle_, true);
  auto alive = std::make_shared<int>(0);
  bool called = false;
  messenger_->Send(kMessengerChannel, nullptr, 0,
                   [alive, &called](const std::uint8_t*, std::size_t) {
                     called = true;
                   });
  EXPECT_EQ(alive.use_count(), 1);  // the capture is gone
  EXPECT_FALSE(called);
  EXPECT_TRUE(engine_standin::TakeSentMessages(handle_).empty());
}

// Ending the pending replies runs each once, with the empty reply; the
// engine's answer after that is dropped. While refused, a send with a reply
// is answered at once and not sent; the destructor ends what is left, and
// a reply that throws stays out of the caller.
TEST_F(BinaryMessengerImplTest, EndedRepliesRunOnceEmpty) {
  std::vector<std::string> replies;
  // Builds a reply that records its name plus "empty" (null pointer and size 0) or "answered"; the
  // "throws" reply records before throwing, so its entry is there even though it fails.
  const auto recorder = [&](const std::string& name) {
    return [&replies, name](const std::uint8_t* bytes, std::size_t size) {
      replies.push_back(name + (bytes == nullptr && size == 0 ? " empty"
                                                              : " answered"));
      if (name == "throws") throw std::runtime_error("reply failed");
    };
  };
  const auto message = Bytes({9});
  // Two replies are pending after these sends, in this order.
  messenger_->Send(kMessengerChannel, message.data(), message.size(), recorder("first"));
  messenger_->Send(kMessengerChannel, message.data(), message.size(),
                   recorder("throws"));
  const auto sent = engine_standin::TakeSentMessages(handle_);
  ASSERT_EQ(sent.size(), 2u);
  {
    StderrCapture capture;
    // Each pending reply runs with the empty reply; the exception from "throws" is caught and
    // becomes one stderr line, and it does not stop the other reply.
    messenger_->EndPendingReplies(/*refuse_new=*/true);
    EXPECT_EQ(capture.TakeLines(),
              std::vector<std::string>{
                  "Unhandled error in message reply: reply failed"});
  }
  // The pending replies ran in the order they were sent.
  EXPECT_EQ(replies, (std::vector<std::string>{"first empty", "throws empty"}));
  const auto answer = Bytes({4});
  // The engine still takes the late answer and returns true, but the ended reply does not run
  // again: replies stays at two entries until the next send.
  EXPECT_TRUE(engine_standin::AnswerSentMessage(handle_, sent[0].id,
                                                answer.data(), answer.size()));
  // While refusing, a send with a reply never reaches the engine and its reply runs at once with
  // the empty reply.
  messenger_->Send(kMessengerChannel, message.data(), message.size(),
                   recorder("refused"));
  EXPECT_TRUE(engine_standin::TakeSentMessages(handle_).empty());
  EXPECT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies.back(), "refused empty");

  // AcceptReplies lifts the refusal, so the next send reaches the engine again.
  messenger_->AcceptReplies();
  messenger_->Send(kMessengerChannel, message.data(), message.size(), recorder("last"));
  EXPECT_EQ(engine_standin::TakeSentMessages(handle_).size(), 1u);
  // Destroying the messenger ends the one reply still pending, with the empty reply, making four
  // entries.
  messenger_.reset();
  EXPECT_EQ(replies.back(), "last empty");
  EXPECT_EQ(replies.size(), 4u);
}

// Setting a second handler on a channel tells the engine again but reuses one entry: same
// user_data, and only the newer handler runs.
TEST_F(BinaryMessengerImplTest, ReplacingAHandlerKeepsOneEntry) {
  std::vector<std::string> calls;
  messenger_->SetMessageHandler(
      kMessengerChannel, [&](const std::uint8_t*, std::size_t, BinaryReply) {
        calls.push_back("first");
      });
  const auto first = engine_standin::GetChannelCallback(handle_, kMessengerChannel);
  messenger_->SetMessageHandler(
      kMessengerChannel, [&](const std::uint8_t*, std::size_t, BinaryReply) {
        calls.push_back("second");
      });
  const auto second = engine_standin::GetChannelCallback(handle_, kMessengerChannel);
  ASSERT_TRUE(first && second);
  // The engine always calls the static ForwardToHandler; user_data is what leads it to the
  // channel's entry.
  EXPECT_EQ(second->callback, &BinaryMessengerImpl::ForwardToHandler);
  EXPECT_EQ(engine_standin::SetCallbackCount(handle_, kMessengerChannel), 2);
  // The engine is told twice about one and the same entry.
  EXPECT_EQ(second->user_data, first->user_data);

  engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({1}));
  EXPECT_EQ(calls, std::vector<std::string>{"second"});

  // A null handler removes the engine registration, so a later delivery is not delivered.
  messenger_->SetMessageHandler(kMessengerChannel, nullptr);
  EXPECT_FALSE(engine_standin::GetChannelCallback(handle_, kMessengerChannel));
  EXPECT_FALSE(
      engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({1}))->delivered());
}

// The running handler's own state must survive it clearing or replacing its
// channel (under ASan a freed handler would show here).
TEST_F(BinaryMessengerImplTest, HandlerMayClearOrReplaceItsOwnChannel) {
  // The handler clears or replaces its own channel while running and then still reads its captured
  // answer_text; the response must match, so that state must outlive the reset.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "clear");
    const std::string answer_text(64, 'a');  // heap-held by the handler copy
    messenger_->SetMessageHandler(
        kMessengerChannel, [this, replace, answer_text](const std::uint8_t*, std::size_t,
                                               BinaryReply reply) {
          messenger_->SetMessageHandler(
              kMessengerChannel, replace ? BinaryMessageHandler(
                                      [](const std::uint8_t*, std::size_t,
                                         BinaryReply) {})
                                : BinaryMessageHandler());
          reply(reinterpret_cast<const std::uint8_t*>(answer_text.data()),
                answer_text.size());
        });
    auto delivery = engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({1}));
    EXPECT_EQ(delivery->response(),
              std::vector<std::uint8_t>(answer_text.begin(), answer_text.end()));
    // After clearing no callback remains; after replacing, the new one is registered.
    EXPECT_EQ(engine_standin::GetChannelCallback(handle_, kMessengerChannel).has_value(),
              replace);
  }
}

// A null handler for a channel never set still reaches the engine once and leaves no callback.
TEST_F(BinaryMessengerImplTest, ClearingAnUnknownChannelStillTellsTheEngine) {
  messenger_->SetMessageHandler("never/set", nullptr);
  EXPECT_EQ(engine_standin::SetCallbackCount(handle_, "never/set"), 1);
  EXPECT_FALSE(engine_standin::GetChannelCallback(handle_, "never/set"));
}

TEST_F(BinaryMessengerImplTest, HandlerSeesTheMessageAndAnswers) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
  };
  const Case cases[] = {{"three bytes", Bytes({7, 8, 9})}, {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xEE is not in either message, so seen only matches if the handler overwrote it.
    std::vector<std::uint8_t> seen{0xEE};
    messenger_->SetMessageHandler(
        kMessengerChannel,
        [&](const std::uint8_t* bytes, std::size_t size, BinaryReply reply) {
          seen.assign(bytes, bytes + size);
          const auto answer = Bytes({0x2A});
          reply(answer.data(), answer.size());
        });
    // For the empty case a valid pointer with size 0 is passed, not data() of an empty vector.
    const std::uint8_t nothing = 0;
    auto delivery = engine_standin::DeliverMessage(
        handle_, kMessengerChannel, c.message.empty() ? &nothing : c.message.data(),
        c.message.size());
    EXPECT_EQ(seen, c.message);
    EXPECT_TRUE(delivery->answered());
    EXPECT_EQ(delivery->response(), Bytes({0x2A}));
  }
}

// Copies of one BinaryReply share one answer: the first call answers, each of the two later calls
// only logs kDuplicateLine, and the engine's response handle is used once without misuse.
TEST_F(BinaryMessengerImplTest, CopiesOfAReplyAnswerOnceTogether) {
  BinaryReply kept;
  messenger_->SetMessageHandler(
      kMessengerChannel, [&](const std::uint8_t*, std::size_t, BinaryReply reply) {
        kept = std::move(reply);
      });
  auto delivery = engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({}));
  BinaryReply copy = kept;
  StderrCapture capture;
  const auto answer = Bytes({1});
  kept(answer.data(), answer.size());
  copy(answer.data(), answer.size());
  kept(answer.data(), answer.size());
  EXPECT_EQ(capture.TakeLines(),
            std::vector<std::string>(2, kDuplicateLine));
  EXPECT_EQ(delivery->response(), answer);
  EXPECT_EQ(engine_standin::ResponseHandleMisuses(handle_), 0);
}

TEST_F(BinaryMessengerImplTest, ReplyKeepsTheMessengerAliveAfterShutdown) {
  BinaryReply kept;
  messenger_->SetMessageHandler(
      kMessengerChannel, [&](const std::uint8_t*, std::size_t, BinaryReply reply) {
        kept = std::move(reply);
      });
  auto delivery = engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({}));
  // Two references while kept holds the reply; UnansweredReplyReleasesItsReference shows the count
  // is 1 once no reply is held.
  EXPECT_EQ(engine_standin::MessengerReferences(handle_), 2);
  ShutDownEngine();

  StderrCapture capture;
  const auto answer = Bytes({1});
  // After shutdown every call is dropped, and even the second call writes no duplicate line.
  kept(answer.data(), answer.size());  // dropped silently
  kept(answer.data(), answer.size());
  EXPECT_TRUE(capture.TakeLines().empty());
  EXPECT_FALSE(delivery->answered());
  kept = nullptr;  // the last reference: the messenger is freed (ASan checks)
}

// A handler that drops its reply unanswered gives the reference back: delivered, not answered,
// count back to 1.
TEST_F(BinaryMessengerImplTest, UnansweredReplyReleasesItsReference) {
  messenger_->SetMessageHandler(
      kMessengerChannel, [](const std::uint8_t*, std::size_t, BinaryReply) {});
  auto delivery = engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({}));
  EXPECT_TRUE(delivery->delivered());
  EXPECT_FALSE(delivery->answered());
  EXPECT_EQ(engine_standin::MessengerReferences(handle_), 1);
}

// A thrown handler error is caught inside the messenger and logged with the channel name, so
// DeliverMessage returns normally.
TEST_F(BinaryMessengerImplTest, HandlerErrorsStayOutOfTheEngine) {
  messenger_->SetMessageHandler(
      kMessengerChannel, [](const std::uint8_t*, std::size_t, BinaryReply) {
        throw std::runtime_error("boom");
      });
  StderrCapture capture;
  engine_standin::DeliverMessage(handle_, kMessengerChannel, Bytes({}));
  EXPECT_EQ(capture.TakeLines(),
            std::vector<std::string>{
                "Unhandled error in message handler on channel test/channel: "
                "boom"});

  // A reply to a sent message also runs inside an engine callback.
  messenger_->Send(kMessengerChannel, nullptr, 0, [](const std::uint8_t*, std::size_t) {
    throw std::runtime_error("late boom");
  });
  const auto sent = engine_standin::TakeSentMessages(handle_);
  ASSERT_EQ(sent.size(), 1u);
  StderrCapture reply_capture;
  EXPECT_TRUE(engine_standin::AnswerSentMessage(handle_, sent[0].id, nullptr, 0));
  EXPECT_EQ(reply_capture.TakeLines(),
            std::vector<std::string>{"Unhandled error in message reply: late boom"});
}

// A reply from another thread races the engine's shutdown: the messenger
// lock makes each reply either answer before the engine goes or be dropped,
// and the reply's reference keeps the messenger's memory valid throughout.
TEST(BinaryMessengerImplThreads, ReplyFromAnotherThreadDuringShutdown) {
  // Fifty rounds vary how the reply thread and the engine destruction interleave.
  for (int round = 0; round < 50; ++round) {
    VireoDesktopEngineRef engine = engine_standin::CreateEngine();
    VireoDesktopMessengerRef handle = VireoDesktopEngineGetMessenger(engine);
    auto messenger = std::make_unique<BinaryMessengerImpl>(handle);
    BinaryReply kept;
    messenger->SetMessageHandler(
        kMessengerChannel, [&](const std::uint8_t*, std::size_t, BinaryReply reply) {
          kept = std::move(reply);
        });
    auto delivery = engine_standin::DeliverMessage(handle, kMessengerChannel, Bytes({}));
    std::atomic<bool> go{false};
    std::atomic<bool> replied{false};
    // The reply is moved into the thread, so kept is empty there; the thread spins on go so its
    // reply overlaps VireoDesktopEngineDestroy.
    std::thread replier([&go, &replied, reply = std::move(kept)]() mutable {
      while (!go) std::this_thread::yield();
      const auto answer = Bytes({0x11});
      reply(answer.data(), answer.size());
      reply = nullptr;  // may be the messenger's last reference
      replied = true;
    });
    go = true;
    VireoDesktopEngineDestroy(engine);
    // The bounded wait turns a reply that never returns into a failure and not a hung test.
    ASSERT_TRUE(platform_testing::WaitUntil([&] { return replied.load(); }))
        << "the reply from the other thread never returned (round " << round
        << ")";
    replier.join();
    messenger.reset();
    // Both outcomes are allowed; only an answered delivery must carry exactly {0x11}.
    if (delivery->answered()) {
      EXPECT_EQ(delivery->response(), Bytes({0x11}));
    }
  }
}

}  // namespace
}  // namespace vireo
