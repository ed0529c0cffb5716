#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "util/os_error.hpp"

namespace {

using namespace std::chrono_literals;
using norvala::state::AppState;
using norvala::state::CoreSettings;

CoreSettings stored_with_unrestricted() {
  CoreSettings s;
  s.admin_unrestricted = true;
  s.allow_internet = false;
  s.allow_files = true;
  s.allow_control = false;
  s.allow_screen = false;
  s.language = "en";
  return s;
}

TEST(AppState, SnapshotForcesPermissionsOnlyWithAdministratorKeyAndUnrestrictedMode) {
  struct Case {
    bool key_present;
    bool unrestricted;
    bool forced;
  };
  for (const auto& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                        Case{false, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key_present << " unrestricted " << c.unrestricted);
    AppState state;
    CoreSettings stored = stored_with_unrestricted();
    stored.admin_unrestricted = c.unrestricted;
    norvala::state::replace_settings(state, stored);
    state.admin_key_present = c.key_present;

    const CoreSettings snapshot = norvala::state::settings_snapshot(state);
    CoreSettings expected = stored;
    if (c.forced) {
      expected.allow_internet = expected.allow_files = expected.allow_control = expected.allow_screen = true;
    }
    EXPECT_EQ(snapshot, expected);
    EXPECT_EQ(norvala::state::is_admin_unrestricted(state), c.forced);
    // The stored record never changes.
    std::shared_lock lock(state.settings_mutex);
    EXPECT_EQ(state.settings, stored);
  }
}

TEST(AppState, WithoutAdministratorKeyTheSettingsLockIsNotTaken) {
  AppState state;
  state.settings.admin_unrestricted = true;
  std::unique_lock writer(state.settings_mutex);
  auto answer = std::async(std::launch::async, [&] { return norvala::state::is_admin_unrestricted(state); });
  // Blocking on the held lock would show as no answer at all.
  const auto status = answer.wait_for(30s);
  writer.unlock();
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_FALSE(answer.get());
}

TEST(AppState, SnapshotIsACopyThatALaterSaveDoesNotChange) {
  AppState state;
  const CoreSettings before = norvala::state::settings_snapshot(state);
  EXPECT_EQ(before, norvala::state::default_settings());
  CoreSettings saved;
  saved.num_ctx = 4096;
  norvala::state::replace_settings(state, saved);
  EXPECT_EQ(before.num_ctx, 8192u);
  EXPECT_EQ(norvala::state::settings_snapshot(state).num_ctx, 4096u);
}

TEST(AppState, SavedSettingsSetTheInterfaceLanguageOfSystemTexts) {
  AppState state;
  for (const auto& [code, text] : {std::pair{"uk", "Це папка (os error 21)"}, std::pair{"en", "Is a directory (os error 21)"},
                                   std::pair{"ru", "Это папка (os error 21)"}}) {
    CoreSettings settings;
    settings.language = code;
    norvala::state::replace_settings(state, settings);
    EXPECT_EQ(norvala::util::os_error_text(EISDIR), text) << code;
  }
}

TEST(AppState, RegisterCancelUsesTheStatesFlags) {
  AppState state;
  auto registration = norvala::state::register_cancel(state, "chat:3");
  state.cancel_flags.cancel("chat:3");
  EXPECT_TRUE(registration.cancelled());
}

class RecordingHost : public norvala::state::AppHost {
 public:
  void emit(std::string_view event, std::string_view target, std::string payload_json) override {
    std::lock_guard lock(m_mutex);
    events.emplace_back(std::string(event), std::string(target), std::move(payload_json));
  }
  void show_window(std::string_view) override {}
  void hide_window(std::string_view) override {}
  void grant_folder(const std::filesystem::path&) override {}

  std::vector<std::tuple<std::string, std::string, std::string>> events;

 private:
  std::mutex m_mutex;
};

TEST(AppState, EventsGoThroughTheHostAndAreDroppedWithoutOne) {
  AppState state;
  norvala::state::emit_event(state, "chat-token", R"({"chat_id":1})");

  RecordingHost host;
  state.app_handle = &host;
  norvala::state::emit_event(state, "chat-token", R"({"chat_id":1})");
  norvala::state::emit_event_to(state, "island", "island-state", "null");
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0], std::make_tuple("chat-token", "all", R"({"chat_id":1})"));
  EXPECT_EQ(host.events[1], std::make_tuple("island-state", "island", "null"));
}

}  // namespace
