#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/file_grants.hpp"
#include "shell/file_server.hpp"
#include "shell/schemes.hpp"
#include "shell/window_config.hpp"
#include "state/app_host.hpp"
#include "state/app_state.hpp"

namespace norvala::shell {

struct ShellWindow {
  const WindowConfig* config = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Carried by every call of this view's top-frame script; frames below it never see it.
  std::string secret;
  // Set between a drop on the view and the data that drop delivers.
  bool drop_pending = false;
  // Put in place by the back end: showing it again keeps that place.
  bool placed = false;
};

// The desktop shell: the three windows, their pages and the bridge between pages and back end.
// Everything here runs on the GTK main thread except the AppHost entry points, which hand their
// work over to it.
class Shell final : public state::AppHost {
 public:
  Shell(const std::filesystem::path& data_folder, bool automation);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the windows of the configuration and loads their pages.
  void create_windows();
  void set_state(std::shared_ptr<state::AppState> state) { m_state = std::move(state); }
  state::AppState* state() const { return m_state.get(); }

  void emit(std::string_view event, std::string_view target, std::string payload_json) override;
  void show_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  Status place_island() override;
  void grant_folder(const std::filesystem::path& folder) override;
  Result<bool> visible(std::string_view label) override;
  Status set_geometry(std::string_view label, int x, int y, int width, int height) override;
  Status set_click_through(std::string_view label, bool through) override;
  Status set_keep_above(std::string_view label, bool above) override;
  Status minimize(std::string_view label) override;
  Status restore(std::string_view label) override;
  Status focus(std::string_view label) override;

  ShellWindow* find(std::string_view label);
  ShellWindow* find(WebKitWebView* view);
  ShellWindow* find(GtkWindow* window);

  // Main thread. Hands an event (compact JSON text) to the page of `label`.
  void deliver(std::string_view label, const std::string& message_json);
  void deliver_event(std::string_view event, std::string_view target, std::string_view payload_json);

  // What closing a window means: `main` ends the program, the others only hide.
  void close_requested(std::string_view label);
  // Shows, restores and focuses `main`, each step ignoring failure.
  void show_main_window();

  FileGrants& grants() { return m_grants; }
  FileServer& file_server() { return m_file_server; }
  WebKitWebContext* context() const { return m_context; }
  bool automation() const { return m_automation; }

 private:
  void build_window(ShellWindow& slot, const WindowConfig& config, WebKitWebView* related,
                    WebKitSettings* settings);

  bool m_automation;
  WebKitWebContext* m_context = nullptr;
  FileGrants m_grants;
  FileServer m_file_server{m_grants, page_origin_name};
  std::array<ShellWindow, window_configs.size()> m_windows;
  std::shared_ptr<state::AppState> m_state;
};

}  // namespace norvala::shell
