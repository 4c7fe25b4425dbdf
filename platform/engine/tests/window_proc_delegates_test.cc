// The engine's top-level window-procedure delegates, through the C
// interface: their order, the first result ending a message, registration
// per registrar, changes while a message is being offered, and the view
// controller asking them before anything else.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"

namespace {

constexpr UINT kMessage = WM_APP + 7;

// What one delegate does when asked, and the log every delegate writes to.
struct Behaviour {
  std::string name;
  std::vector<std::string>* log = nullptr;
  std::optional<LRESULT> answer;
  // Run before answering (changes to the delegates, shutdown, ...).
  void (*side_effect)(Behaviour*) = nullptr;
  VireoDesktopPluginRegistrarRef registrar = nullptr;
  VireoDesktopViewControllerRef controller = nullptr;
};

bool Ask(HWND, UINT message, WPARAM wparam, LPARAM, void* user_data,
         LRESULT* result) {
  auto* behaviour = static_cast<Behaviour*>(user_data);
  behaviour->log->push_back(behaviour->name + ":" + std::to_string(message) +
                            ":" + std::to_string(wparam));
  if (behaviour->side_effect != nullptr) behaviour->side_effect(behaviour);
  if (!behaviour->answer) return false;
  *result = *behaviour->answer;
  return true;
}
// The same code under other addresses, for several delegates on one
// registrar.
bool AskSecond(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
               void* user_data, LRESULT* result) {
  return Ask(window, message, wparam, lparam, user_data, result);
}
bool AskThird(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
              void* user_data, LRESULT* result) {
  return Ask(window, message, wparam, lparam, user_data, result);
}

class WindowProcDelegates : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    first_ = VireoDesktopEngineGetPluginRegistrar(engine_, "First");
    second_ = VireoDesktopEngineGetPluginRegistrar(engine_, "Second");
  }
  void TearDown() override {
    if (engine_ != nullptr) VireoDesktopEngineDestroy(engine_);
  }

  Behaviour Make(const std::string& name, std::optional<LRESULT> answer) {
    Behaviour behaviour;
    behaviour.name = name;
    behaviour.log = &log_;
    behaviour.answer = answer;
    return behaviour;
  }
  std::optional<LRESULT> Offer(WPARAM wparam = 0) {
    return engine_standin::OfferWindowMessageToDelegates(engine_, nullptr,
                                                         kMessage, wparam, 0);
  }
  static std::string Entry(const std::string& name, WPARAM wparam = 0) {
    return name + ":" + std::to_string(kMessage) + ":" + std::to_string(wparam);
  }

  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopPluginRegistrarRef first_ = nullptr;
  VireoDesktopPluginRegistrarRef second_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(WindowProcDelegates, AskedInOrderUntilOneAnswers) {
  Behaviour a = Make("a", std::nullopt);
  Behaviour b = Make("b", 7);
  Behaviour c = Make("c", 9);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, &Ask,
                                                                &a);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(second_, &Ask,
                                                                &b);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_,
                                                                &AskSecond, &c);
  EXPECT_EQ(engine_standin::WindowProcDelegateCount(engine_), 3u);

  EXPECT_EQ(Offer(3), 7);
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("a", 3), Entry("b", 3)}));

  // Without b, c answers; without any that answers, nothing does.
  log_.clear();
  VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(second_,
                                                                  &Ask);
  EXPECT_EQ(Offer(), 9);
  c.answer.reset();
  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("a"), Entry("c"), Entry("a"),
                                            Entry("c")}));
}

TEST_F(WindowProcDelegates, RegistrationIsPerRegistrarAndDelegate) {
  Behaviour a = Make("a", std::nullopt);
  Behaviour b = Make("b", std::nullopt);
  Behaviour replacement = Make("replacement", 5);
  // One function through two registrars: two delegates.
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, &Ask,
                                                                &a);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(second_, &Ask,
                                                                &b);
  // Again through the first: its user data is replaced, its place kept.
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, &Ask,
                                                                &replacement);
  EXPECT_EQ(engine_standin::WindowProcDelegateCount(engine_), 2u);
  EXPECT_EQ(Offer(), 5);
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("replacement")}));

  // Unregistering through the first leaves the second's; a delegate the
  // registrar never added, and null handles, change nothing.
  VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(first_, &Ask);
  VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(first_,
                                                                  &AskSecond);
  VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(nullptr,
                                                                  &Ask);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(nullptr, &Ask,
                                                                &a);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, nullptr,
                                                                &a);
  EXPECT_EQ(engine_standin::WindowProcDelegateCount(engine_), 1u);
  log_.clear();
  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("b")}));
}

// A message is offered to the delegates there were when it came, minus the
// ones removed meanwhile.
TEST_F(WindowProcDelegates, ChangesWhileAMessageIsOffered) {
  Behaviour changer = Make("changer", std::nullopt);
  Behaviour removed = Make("removed", 1);
  Behaviour added = Make("added", 2);
  Behaviour last = Make("last", std::nullopt);
  static Behaviour* added_pointer;
  added_pointer = &added;
  changer.registrar = first_;
  changer.side_effect = [](Behaviour* self) {
    VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
        self->registrar, &AskSecond);
    VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
        self->registrar, &AskThird, added_pointer);
  };
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, &Ask,
                                                                &changer);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      first_, &AskSecond, &removed);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(second_, &Ask,
                                                                &last);

  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("changer"), Entry("last")}));
  // The next message finds the added one, after the others.
  log_.clear();
  changer.side_effect = nullptr;
  EXPECT_EQ(Offer(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("changer"), Entry("last"),
                                            Entry("added")}));
}

TEST_F(WindowProcDelegates, ViewControllerAsksThemBeforeAnythingElse) {
  // The controller takes the engine over, also when it fails.
  VireoDesktopViewControllerRef controller =
      VireoDesktopViewControllerCreate(64, 48, std::exchange(engine_, nullptr));
  ASSERT_NE(controller, nullptr);
  engine_standin::TakeOfferedTopLevelMessages();
  engine_standin::SetTopLevelMessageResult(kMessage, 100);
  Behaviour a = Make("a", 7);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, &Ask,
                                                                &a);
  LRESULT result = 0;
  EXPECT_TRUE(VireoDesktopViewControllerHandleTopLevelWindowProc(
      controller, nullptr, kMessage, 1, 2, &result));
  EXPECT_EQ(result, 7);
  // Passed on by the delegate, the message reaches the engine's own
  // handling.
  a.answer.reset();
  EXPECT_TRUE(VireoDesktopViewControllerHandleTopLevelWindowProc(
      controller, nullptr, kMessage, 1, 2, &result));
  EXPECT_EQ(result, 100);
  engine_standin::SetTopLevelMessageResult(kMessage, std::nullopt);

  const auto offered = engine_standin::TakeOfferedTopLevelMessages();
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_TRUE(offered[0].handled);
  EXPECT_TRUE(offered[1].handled);
  EXPECT_EQ(log_.size(), 2u);

  // A delegate that ends the engine (its window went) ends the offer: the
  // next delegate is not asked.
  Behaviour ender = Make("ender", std::nullopt);
  ender.controller = controller;
  ender.side_effect = [](Behaviour* self) {
    VireoDesktopViewControllerDestroy(self->controller);
  };
  Behaviour after = Make("after", 3);
  VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(first_, &Ask);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(first_, &Ask,
                                                                &ender);
  VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(second_, &Ask,
                                                                &after);
  log_.clear();
  EXPECT_FALSE(VireoDesktopViewControllerHandleTopLevelWindowProc(
      controller, nullptr, kMessage, 0, 0, &result));
  EXPECT_EQ(log_, (std::vector<std::string>{Entry("ender")}));
  engine_standin::TakeOfferedTopLevelMessages();
}

}  // namespace
