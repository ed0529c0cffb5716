/*
 * Runs setup_core against a fresh temporary folder and inspects the state it returns and what is
 * left on disk. Tests that need earlier settings write them to the database first, through the
 * same path setup_core will open. A failed setup is expected to come back as an error text instead
 * of a state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/setup_core.hpp"
#include "db/connection.hpp"
#include "db/settings_store.hpp"
#include "state/core_settings.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_dir.hpp"
#include "tools/confirmations.hpp"

namespace fs = std::filesystem;

namespace {

using norvala::app::setup_core;

struct SetupCore : ::testing::Test {
  // None of these levels exists at first, so setup has to create the parents as well.
  fs::path data_dir() const { return temp.path() / "a" / "b" / "app.norvala.desktop"; }

  // A failed ASSERT leaves just this helper, not the calling test, which then goes on without
  // stored settings.
  void store_settings(std::string_view text) {
    fs::create_directories(data_dir());
    auto connection = norvala::db::open_database(data_dir() / "norvala.db");
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(norvala::db::store_settings_text(**connection, text));
  }

  // An empty optional means that no settings text is stored; a failed read throws from value().
  std::optional<std::string> stored_text(norvala::state::AppState& state) {
    std::lock_guard lock(state.db_mutex);
    return norvala::db::load_settings_text(*state.db).value();
  }

  norvala::testing::TempDir temp;
  // The state holds a plain pointer to this host. Tests keep the state in a local variable, so it
  // is gone before the fixture's members are.
  norvala::testing::EventRecorder host;
};

TEST_F(SetupCore, FirstStartMakesEverythingWithDefaults) {
  auto state = setup_core(data_dir(), &host);
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(fs::is_directory(data_dir() / "images"));
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "norvala.db"));
  auto& s = **state;
  EXPECT_EQ(s.data_dir, data_dir());
  EXPECT_EQ(s.settings, norvala::state::default_settings());
  EXPECT_FALSE(s.admin_key_present);
  EXPECT_EQ(s.app_handle.load(), &host);
  EXPECT_TRUE(s.db && s.http && s.runtime && s.pending_confirmations);
  EXPECT_EQ(s.pending_confirmations->pending_count(), 0u);
  // The defaults live in memory alone: a first start writes no settings row.
  EXPECT_FALSE(stored_text(s));
}

TEST_F(SetupCore, ReadsTheStoredSettings) {
  // The theme key has no counterpart in the expected settings and must not spoil the reading of
  // the other three.
  store_settings(R"({"ollama_url":"http://127.0.0.1:9","num_ctx":4096,"cloud_key":"plain","theme":"dark"})");
  auto state = setup_core(data_dir(), &host);
  ASSERT_TRUE(state) << state.error();
  auto expected = norvala::state::default_settings();
  expected.ollama_url = "http://127.0.0.1:9";
  expected.num_ctx = 4096;
  expected.cloud_key = "plain";
  EXPECT_EQ((*state)->settings, expected);
}

TEST_F(SetupCore, UnreadableSettingsStartOnDefaultsAndStayStored) {
  // One value of the wrong type is enough to drop the whole text. The stored copy must survive the
  // start unchanged.
  const std::string text = R"({"allow_files":"yes"})";
  store_settings(text);
  auto state = setup_core(data_dir(), &host);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->settings, norvala::state::default_settings());
  EXPECT_EQ(stored_text(**state), text);
}

TEST_F(SetupCore, AFileInTheWayIsTheFileSystemsError) {
  fs::create_directories(data_dir());
  // A regular file with the folder's name makes creating the folder fail.
  std::ofstream(data_dir() / "images") << "in the way";
  auto state = setup_core(data_dir(), &host);
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find(" (os error "), std::string::npos) << state.error();
}

}  // namespace
