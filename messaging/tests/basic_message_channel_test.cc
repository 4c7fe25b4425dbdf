/*
 * Tests BasicMessageChannel over an engine from engine_standin. SetUp makes the engine and a
 * BinaryMessengerImpl on its messenger handle. Each test registers a handler on one channel,
 * delivers bytes through engine_standin::DeliverMessage, then checks the Delivery it returns:
 * whether it was delivered and answered, and the response bytes. Some tests also check the lines
 * written to stderr. Messages and answers are encoded and decoded with the plain standard message
 * codec.
 */
#include "messaging/basic_message_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/binary_messenger_impl.h"
#include "messaging/standard_message_codec.h"
#include "messaging/tests/test_support.h"
#include "platform/engine/engine_control.h"

namespace vireo {
namespace {

using messaging_test::Bytes;
using messaging_test::StderrCapture;

constexpr char kChannel[] = "test/typed";

// Yields no value for a first byte of 0xEE and raises for 0xEF; otherwise
// the standard codec.
class PickyCodec : public MessageCodec<EncodableValue> {
 public:
  std::unique_ptr<EncodableValue> DecodeMessage(
      const std::uint8_t* message, std::size_t size) const override {
    if (size > 0 && message[0] == 0xEE) return nullptr;
    if (size > 0 && message[0] == 0xEF) throw std::runtime_error("bad");
    // Other first bytes, including an empty message, decode as the standard codec decodes them, so
    // PickyCodec behaves like the plain codec for well-formed messages.
    return StandardMessageCodec::GetInstance().DecodeMessage(message, size);
  }
  std::unique_ptr<std::vector<std::uint8_t>> EncodeMessage(
      const EncodableValue& message) const override {
    return StandardMessageCodec::GetInstance().EncodeMessage(message);
  }
};

class BasicMessageChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    handle_ = VireoDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<BinaryMessengerImpl>(handle_);
  }
  void TearDown() override {
    VireoDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  std::shared_ptr<const engine_standin::Delivery> Deliver(
      const EncodableValue& message) {
    // The message is encoded with the plain codec. The returned Delivery is shared, so a test can
    // inspect it after a later reply.
    return engine_standin::DeliverMessage(handle_, kChannel, *codec().EncodeMessage(message));
  }
  const StandardMessageCodec& codec() const {
    return StandardMessageCodec::GetInstance();
  }
  EncodableValue DecodeResponse(const engine_standin::Delivery& delivery) {
    const auto bytes = delivery.response();
    // DecodeMessage returns null only when allocation fails, so dereferencing the result is
    // acceptable in these tests.
    return *codec().DecodeMessage(bytes.data(), bytes.size());
  }

  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

// The channel object is destroyed before any delivery. The handler registered with the messenger
// must still receive the message and answer it.
TEST_F(BasicMessageChannelTest, HandlerOutlivesTheChannelObject) {
  {
    BasicMessageChannel<> channel(messenger_.get(), kChannel, &codec());
    channel.SetMessageHandler(
        [](const EncodableValue& message, const TypedMessageReply<>& reply) {
          reply(EncodableList{"echo", message});
        });
  }
  auto delivery = Deliver(EncodableValue(EncodableList{1, "two"}));
  ASSERT_TRUE(delivery->answered());
  EXPECT_EQ(DecodeResponse(*delivery),
            EncodableValue(EncodableList{"echo", EncodableList{1, "two"}}));
}

TEST_F(BasicMessageChannelTest, EmptyHandlerRemovesTheChannel) {
  BasicMessageChannel<> channel(messenger_.get(), kChannel, &codec());
  // With no handler registered yet, clearing must not register a callback or fail.
  channel.SetMessageHandler(nullptr);  // harmless without a handler
  EXPECT_FALSE(engine_standin::GetChannelCallback(handle_, kChannel));
  channel.SetMessageHandler(
      [](const EncodableValue&, const TypedMessageReply<>&) {});
  channel.SetMessageHandler(nullptr);
  EXPECT_FALSE(engine_standin::GetChannelCallback(handle_, kChannel));
  // With the callback removed, the engine finds no receiver, so the message is not delivered at
  // all.
  EXPECT_FALSE(Deliver(EncodableValue(1))->delivered());
}

TEST_F(BasicMessageChannelTest, UndecodableMessageGetsOneEmptyAnswer) {
  const PickyCodec picky;
  BasicMessageChannel<> channel(messenger_.get(), kChannel, &picky);
  int handled = 0;
  channel.SetMessageHandler(
      [&](const EncodableValue&, const TypedMessageReply<>&) { ++handled; });
  // 0xEE makes decoding yield no value, and 0xEF makes the codec throw. Each must log exactly one
  // line and get exactly one empty answer.
  for (int first_byte : {0xEE, 0xEF}) {
    SCOPED_TRACE(first_byte);
    StderrCapture capture;
    auto delivery =
        engine_standin::DeliverMessage(handle_, kChannel, Bytes({first_byte}));
    EXPECT_EQ(capture.TakeLines(),
              std::vector<std::string>{
                  "Unable to decode message on channel test/typed"});
    EXPECT_TRUE(delivery->answered());
    EXPECT_TRUE(delivery->response().empty());
  }
  // Neither undecodable message reached the handler.
  EXPECT_EQ(handled, 0);
}

TEST_F(BasicMessageChannelTest, ReplyKeptAndSentLaterFromAnotherThread) {
  BasicMessageChannel<> channel(messenger_.get(), kChannel, &codec());
  TypedMessageReply<> kept;
  channel.SetMessageHandler(
      [&](const EncodableValue&, const TypedMessageReply<>& reply) {
        kept = reply;
      });
  auto delivery = Deliver(EncodableValue("later"));
  // The handler kept the reply without calling it, so the delivery stays unanswered until the
  // reply is called.
  EXPECT_FALSE(delivery->answered());
  // The thread is joined before the checks, so the reply has finished by the time they run.
  std::thread([&kept] {
    kept(EncodableValue(std::int64_t{42}));
  }).join();
  ASSERT_TRUE(delivery->answered());
  EXPECT_EQ(DecodeResponse(*delivery), EncodableValue(std::int64_t{42}));

  // Calling the typed reply again encodes again, and the binary reply
  // refuses the second answer.
  StderrCapture capture;
  // The typed reply encodes the value again, and the underlying binary reply rejects this second
  // answer with one stderr line.
  kept(EncodableValue(1));
  EXPECT_EQ(capture.TakeLines(),
            std::vector<std::string>{"Error: Response can be set only once. "
                                     "Ignoring duplicate response."});
}

}  // namespace
}  // namespace vireo
