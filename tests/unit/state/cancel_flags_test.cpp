#include "state/cancel_flags.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using norvala::state::CancelFlags;
using norvala::state::CancelRegistration;
namespace cancel_key = norvala::state::cancel_key;

TEST(CancelFlags, KeyTexts) {
  EXPECT_EQ(cancel_key::chat(7), "chat:7");
  EXPECT_EQ(cancel_key::chat(-12), "chat:-12");
  EXPECT_EQ(cancel_key::complete("req-1"), "complete:req-1");
  EXPECT_EQ(cancel_key::pull("llama3:8b"), "pull:llama3:8b");
  EXPECT_EQ(cancel_key::download("whisper base"), "dl:whisper base");
  EXPECT_EQ(cancel_key::operator_run, "operator");
  EXPECT_EQ(cancel_key::render, "render");
}

// A newer registration under the same key neither orphans the older one nor is removed by its end.
TEST(CancelFlags, TwoRegistrationsUnderOneKeyStayReachable) {
  CancelFlags flags;
  const std::string key = cancel_key::chat(7);
  auto first = std::make_unique<CancelRegistration>(flags.register_key(key));
  CancelRegistration second = flags.register_key(key);
  EXPECT_EQ(flags.live_count(key), 2u);
  EXPECT_FALSE(first->cancelled());
  EXPECT_FALSE(second.cancelled());

  first.reset();
  EXPECT_EQ(flags.live_count(key), 1u);
  EXPECT_FALSE(second.cancelled());

  flags.cancel(key);
  EXPECT_TRUE(second.cancelled());
}

TEST(CancelFlags, CancelReachesEveryRegistrationUnderTheKeyOnly) {
  CancelFlags flags;
  CancelRegistration a = flags.register_key("chat:7");
  CancelRegistration b = flags.register_key("chat:7");
  CancelRegistration other = flags.register_key("pull:a");
  CancelRegistration upper = flags.register_key("Chat:7");

  flags.cancel("chat:7");
  flags.cancel("chat:7");
  EXPECT_TRUE(a.cancelled());
  EXPECT_TRUE(b.cancelled());
  EXPECT_FALSE(other.cancelled());
  EXPECT_FALSE(upper.cancelled());
}

TEST(CancelFlags, EmergencyStopReachesEveryLiveFlag) {
  CancelFlags flags;
  std::vector<CancelRegistration> live;
  for (const std::string& key :
       {cancel_key::chat(1), cancel_key::chat(1), cancel_key::complete("r"), cancel_key::pull("m"),
        cancel_key::download("d"), std::string(cancel_key::operator_run), std::string(cancel_key::render)}) {
    live.push_back(flags.register_key(key));
  }
  flags.cancel_all();
  for (const auto& registration : live) EXPECT_TRUE(registration.cancelled());

  // The entries stay while their registrants run; a new registration starts false.
  EXPECT_EQ(flags.live_count(cancel_key::chat(1)), 2u);
  CancelRegistration later = flags.register_key(cancel_key::chat(1));
  EXPECT_FALSE(later.cancelled());
}

TEST(CancelFlags, UnknownKeyAndCancelBeforeRegistrationChangeNothing) {
  CancelFlags flags;
  CancelRegistration running = flags.register_key("render");
  flags.cancel("never-registered");
  EXPECT_FALSE(running.cancelled());
  EXPECT_EQ(flags.live_count("never-registered"), 0u);

  flags.cancel("pull:m");
  CancelRegistration registered_later = flags.register_key("pull:m");
  EXPECT_FALSE(registered_later.cancelled());
}

TEST(CancelFlags, EndingARegistrationRemovesOnlyItsOwnFlag) {
  CancelFlags flags;
  norvala::state::CancelFlag kept;
  {
    CancelRegistration registration = flags.register_key("complete:1");
    flags.cancel("complete:1");
    kept = registration.flag();
    EXPECT_TRUE(registration.cancelled());
  }
  EXPECT_EQ(flags.live_count("complete:1"), 0u);
  // The task's own copy keeps the value it was cancelled with.
  EXPECT_TRUE(kept->load());

  CancelRegistration fresh = flags.register_key("complete:1");
  EXPECT_FALSE(fresh.cancelled());
}

TEST(CancelFlags, MovedRegistrationReleasesOnce) {
  CancelFlags flags;
  CancelRegistration a = flags.register_key("operator");
  CancelRegistration b = flags.register_key("operator");
  CancelRegistration moved(std::move(a));
  EXPECT_EQ(flags.live_count("operator"), 2u);

  moved = std::move(b);  // ends the registration that `moved` held
  EXPECT_EQ(flags.live_count("operator"), 1u);
  flags.cancel("operator");
  EXPECT_TRUE(moved.cancelled());

  moved = CancelRegistration{};
  EXPECT_EQ(flags.live_count("operator"), 0u);
}

TEST(CancelFlags, ConcurrentRegistrationsAndStopsLeaveNoEntries) {
  CancelFlags flags;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&flags] {
      for (int i = 0; i < 2000; ++i) {
        CancelRegistration registration = flags.register_key(i % 2 ? "chat:1" : "render");
        if (i % 7 == 0) flags.cancel("chat:1");
        if (i % 97 == 0) flags.cancel_all();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(flags.live_count("chat:1"), 0u);
  EXPECT_EQ(flags.live_count("render"), 0u);
}

}  // namespace
