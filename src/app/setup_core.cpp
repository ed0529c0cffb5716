#include "app/setup_core.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "db/connection.hpp"
#include "db/settings_store.hpp"
#include "policy/admin_key.hpp"
#include "state/core_settings.hpp"
#include "tools/confirmations.hpp"
#include "util/http_client.hpp"
#include "util/os_error.hpp"
#include "util/runtime.hpp"
#include "util/ui_language.hpp"

namespace norvala::app {
namespace {

// The folder and what it holds are this account's alone: made 0700, and tightened to 0700 when
// an earlier start left it open to others. Missing parents get the usual mode.
Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return fail(util::os_error_text(error));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(util::os_error_text(errno));
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(util::os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(util::os_error_text(EEXIST));
  if (::chmod(folder.c_str(), 0700) != 0) return fail(util::os_error_text(errno));
  return {};
}

// The stored settings with the cloud key in clear text; the defaults when nothing readable is
// stored, so a broken settings row never stops the start. The row itself is left as it is.
state::CoreSettings stored_settings_or_defaults(db::Connection& connection) {
  auto text = db::load_settings_text(connection);
  if (!text || !*text) return state::default_settings();
  auto settings = state::settings_from_json(**text);
  if (!settings) return state::default_settings();
  settings->cloud_key = state::reveal_cloud_key(settings->cloud_key);
  return std::move(*settings);
}

}  // namespace

Result<std::shared_ptr<state::AppState>> setup_core(const std::filesystem::path& data_dir,
                                                    state::AppHost* host) {
  NORVALA_TRY_VOID(create_private_folder(data_dir));
  NORVALA_TRY_VOID(create_private_folder(data_dir / "images"));
  auto connection = NORVALA_TRY(db::open_database(data_dir / "norvala.db"));
  auto settings = stored_settings_or_defaults(*connection);
  auto http = NORVALA_TRY(util::http::Client::create());

  auto state = std::make_shared<state::AppState>();
  state->data_dir = data_dir;
  state->db = std::move(connection);
  state->http = std::move(http);
  util::set_ui_language(settings.language);
  state->settings = std::move(settings);
  state->pending_confirmations = std::make_shared<tools::PendingConfirmations>();
  state->runtime = std::make_shared<util::Runtime>();
  state->app_handle = host;
  // Before any command can ask for the unrestricted mode.
  policy::refresh_admin_flag(*state);
  return state;
}

}  // namespace norvala::app
