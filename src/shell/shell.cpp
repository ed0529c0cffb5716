/*
 * Builds a window for each entry of window_configs, puts a WebKit view in it, and carries events
 * from the back end to the pages. The constructor prepares the web context with its storage and
 * URL schemes; create_windows must run before a lookup can find a window. Every window keeps a
 * fixed slot in m_windows, and the find overloads turn a label, a view or a GTK window back into
 * that slot, which is how signal handlers recover their state. Events travel through emit,
 * deliver_event and deliver, reaching the main thread at the first step. Closing ends in
 * close_requested, which quits or hides by label.
 */
#include "shell/shell.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/folders.hpp"
#include "shell/bridge.hpp"
#include "shell/callback.hpp"
#include "shell/dialogs.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/opener.hpp"
#include "shell/schemes.hpp"
#include "util/json_text.hpp"

namespace norvala::shell {
namespace {

#ifdef NDEBUG
// As constants instead of further #ifdef blocks, these flags let ordinary code test them, so both
// branches are compiled in every build.
constexpr bool developer_build = false;
#else
constexpr bool developer_build = true;
#endif

#ifdef NORVALA_TEST_BUILD
constexpr bool test_build = true;
#else
constexpr bool test_build = false;
#endif

std::string page_uri(const WindowConfig& config) {
  return std::string(page_origin) + std::string(config.page);
}

// Loads that stay inside the program: our pages, granted local files, and the documents a page
// makes itself.
bool stays_inside(const char* uri) {
  if (g_str_has_prefix(uri, page_origin)) return true;
  const char* scheme = g_uri_peek_scheme(uri);
  // Text without a scheme, such as a bare path, counts as leaving the program.
  if (scheme == nullptr) return false;
  for (const char* inside : {file_scheme, "about", "data", "blob"}) {
    if (g_strcmp0(scheme, inside) == 0) return true;
  }
  return false;
}

// Answers WebKit's question whether a view may go to an address. Returning TRUE means the decision
// was settled here, by use or ignore.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Responses have no navigation action to read; FALSE leaves them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a navigation within the view may proceed. A request for a new window is ignored even for
  // an inside address, since windows come from the configuration alone.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_inside(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view stays on its page whatever follows. A click on an https link ends here as ignored and
  // then goes to open_url; the same address set by a script without a click is just ignored.
  webkit_policy_decision_ignore(decision);
  // Leaving the program is the user's choice: only a click (not a script on its own) opens the
  // address, and only in the system's handler.
  if (webkit_navigation_action_is_user_gesture(action) && is_external_address(uri)) {
    if (auto opened = open_url(uri); !opened) g_printerr("opener: %s\n", opened.error().c_str());
  }
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The pages use the microphone and camera (each behind its own setting); nothing else is asked for.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE tells WebKit the request has been answered, so its default handler does not run.
  return TRUE;
}

// Returns the smallest rectangle that holds all monitors, in GDK's application pixels. A 1920x1080
// monitor at 0,0 with a 1280x1024 one at 1920,0 gives 3200x1080 at 0,0.
GdkRectangle virtual_screen(GdkDisplay* display) {
  GdkRectangle whole{0, 0, 0, 0};
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    // The first monitor is copied, not united with the zero rectangle: a union would pull in the
    // point 0,0 even when no monitor starts there.
    if (i == 0)
      whole = area;
    else
      gdk_rectangle_union(&whole, &area, &whole);
  }
  // With no monitor reported the area is still empty, and a covering window could not be sized
  // from it.
  if (whole.width == 0 || whole.height == 0) whole = GdkRectangle{0, 0, 800, 600};
  return whole;
}

// The caller owns the returned reference; create_windows holds it in a GlibPtr and shares the one
// object among all views.
WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // The nullptr ends the variable argument list, so new name and value pairs must go before it.
  g_object_set(settings, "enable-developer-extras", developer_build, "enable-media-stream", TRUE,
               "enable-webaudio", TRUE, "enable-webgl", TRUE, "javascript-can-open-windows-automatically",
               FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
               FALSE, "media-playback-requires-user-gesture", FALSE,
               "enable-write-console-messages-to-stdout", test_build, nullptr);
  // The test build's camera tests get WebKit's own fake camera and microphone when they ask.
  if (test_build && g_getenv("NORVALA_MOCK_CAPTURE") != nullptr) {
    g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
  }
  return settings;
}

#ifdef NORVALA_TEST_BUILD
// Runs when a WebDriver session connects. The main window must have been built before the driver
// asks for its view, because the lookup's result is used directly.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const GlibPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "Norvala");
  webkit_application_info_set_version(info.get(), 2, 5, 0);
  webkit_automation_session_set_application_info(session, info.get());
  // The driver asks for a browsing context to start with; the program's main view is that context.
  g_signal_connect(session, "create-web-view", as_callback(+[](WebKitAutomationSession*, gpointer data) {
                     // Hands out the existing view instead of making one; it belongs to its
                     // window, not to the driver.
                     return GTK_WIDGET(static_cast<Shell*>(data)->find("main")->view);
                   }),
                   shell);
}
#endif

}  // namespace

// m_grants and m_file_server are already constructed when this body runs, so the scheme handlers
// can be given references to them.
Shell::Shell(const std::filesystem::path& data_folder, bool automation) : m_automation(automation) {
  // The web view's own storage stays in a folder of its own, apart from the program's files.
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / std::string(platform::app_identifier);
  // The context keeps its own reference to the data manager, so this one may be released when the
  // constructor ends.
  const GlibPtr<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", (data_folder / "webview").c_str(),
                                      "base-cache-directory", cache.c_str(), nullptr));
  m_context = webkit_web_context_new_with_website_data_manager(data.get());
  register_schemes(m_context, m_grants, m_file_server);
  webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
#ifdef NORVALA_TEST_BUILD
  // Both the build and the start must ask for automation; the signal is connected before any view
  // exists.
  if (m_automation) {
    webkit_web_context_set_automation_allowed(m_context, TRUE);
    g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
}

// The body of a destructor runs before the members are destroyed, so this reference is dropped
// while m_grants and m_file_server still exist.
Shell::~Shell() { g_object_unref(m_context); }

void Shell::create_windows() {
  const GlibPtr<WebKitSettings> settings(make_settings());
  for (std::size_t i = 0; i < window_configs.size(); ++i) {
    // Slot 0 must be built first: its view is the related view of the later ones, which take their
    // context and web process from it.
    build_window(m_windows[i], window_configs[i], i == 0 ? nullptr : m_windows[0].view, settings.get());
  }
}

// Fills one slot and starts loading its page. `related` is null for the first window only. The
// slot keeps a pointer to `config`, which must therefore outlive the shell's windows.
void Shell::build_window(ShellWindow& slot, const WindowConfig& config, WebKitWebView* related,
                         WebKitSettings* settings) {
  slot.config = &config;
  GtkWidget* window = gtk_window_new(config.popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  slot.window = GTK_WINDOW(window);
  gtk_window_set_title(slot.window, std::string(config.title).c_str());
  gtk_window_set_role(slot.window, std::string(config.label).c_str());
  gtk_window_set_decorated(slot.window, FALSE);
  gtk_window_set_resizable(slot.window, config.resizable);
  gtk_window_set_keep_above(slot.window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(slot.window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(slot.window, config.skip_taskbar);
  gtk_window_set_focus_on_map(slot.window, config.focus);
  gtk_window_set_default_size(slot.window, config.width, config.height);
  // A min_width of 0 means no minimum at all; min_height is then not applied either.
  if (config.min_width > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(slot.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.centered) gtk_window_set_position(slot.window, GTK_WIN_POS_CENTER);
  // Sizes the window to the whole desktop, replacing the default size set above. show_window
  // measures again, as monitors may have changed by then.
  if (config.covers_screen) {
    const auto area = virtual_screen(gtk_widget_get_display(window));
    gtk_window_move(slot.window, area.x, area.y);
    gtk_window_resize(slot.window, area.width, area.height);
  }
  if (config.transparent) {
    // The visual has to be set before the window is realized. If the screen offers none with an
    // alpha channel, the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    // Keeps GTK from painting the theme's background, which would cover what should show through.
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (config.click_through) {
    // An empty input shape: every click goes to whatever lies below.
    cairo_region_t* nothing = cairo_region_create();
    // The region must be empty, not null: null would remove the shape and let the window take
    // clicks again.
    gtk_widget_input_shape_combine_region(window, nothing);
    cairo_region_destroy(nothing);
  }

  const GlibPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The views' default policy lets only silent media start on their own, and it outranks the
  // settings' "media-playback-requires-user-gesture": an audio context made outside a click (the
  // wake phrase's tone, a sound the studio plays once rendered) would stay "suspended", unless
  // made while the microphone records. Our own pages may play sound without a click.
  const GlibPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  GObject* view_object =
      related != nullptr
          // A related view shares the first view's web process and its automation.
          ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                  "user-content-manager", content.get(), "website-policies", policies.get(),
                                  nullptr))
          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings", settings,
                                  "user-content-manager", content.get(), "website-policies", policies.get(),
                                  "is-controlled-by-automation", m_automation, nullptr));
  slot.view = WEBKIT_WEB_VIEW(view_object);
  // A configured background wins over `transparent`; without one, a transparent window needs a
  // clear view as well, since WebKit otherwise paints its own backdrop.
  if (config.background) {
    const GdkRGBA color{config.background->red, config.background->green, config.background->blue,
                        config.background->alpha};
    webkit_web_view_set_background_color(slot.view, &color);
  } else if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(slot.view, &clear);
  }

  install_bridge(*this, slot);
  handle_script_dialogs(slot.view, slot.window);
  g_signal_connect(slot.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(slot.view, "permission-request", G_CALLBACK(on_permission_request), this);
  if (!developer_build) {
    g_signal_connect(slot.view, "context-menu",
                     as_callback(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                     gpointer) { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(slot.view, "web-process-terminated",
                   as_callback(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
                     auto* shell = static_cast<Shell*>(data);
                     // Related views share a process, so one crash can reach several views; each
                     // reloads its own page, which starts a new process.
                     if (ShellWindow* window = shell->find(view)) {
                       webkit_web_view_load_uri(view, page_uri(*window->config).c_str());
                     }
                   }),
                   this);
  // Sent when a page's script closes its window; it takes the same path as the window manager's
  // close below.
  g_signal_connect(slot.view, "close", as_callback(+[](WebKitWebView* view, gpointer data) {
                     auto* shell = static_cast<Shell*>(data);
                     if (ShellWindow* window = shell->find(view))
                       shell->close_requested(window->config->label);
                   }),
                   this);
  g_signal_connect(window, "delete-event",
                   as_callback(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* shell = static_cast<Shell*>(data);
                     if (ShellWindow* window = shell->find(GTK_WINDOW(widget))) {
                       shell->close_requested(window->config->label);
                     }
                     // TRUE stops GTK from destroying the window, so the pointers in the slot stay
                     // valid and a hidden window can be shown again.
                     return TRUE;
                   }),
                   this);
  // Files dropped on a window reach its page as the event `drop` with their paths.
  g_signal_connect(
      slot.view, "drag-drop",
      as_callback(+[](GtkWidget* view, GdkDragContext*, gint, gint, guint, gpointer data) -> gboolean {
        auto* shell = static_cast<Shell*>(data);
        // Data can also be fetched while a drag merely hovers. This mark separates a real drop
        // from that, and FALSE lets WebKit's own drop handling go on.
        if (ShellWindow* window = shell->find(WEBKIT_WEB_VIEW(view))) window->drop_pending = true;
        return FALSE;
      }),
      this);
  g_signal_connect(slot.view, "drag-data-received",
                   as_callback(+[](GtkWidget* view, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                   guint, guint, gpointer user) {
                     auto* shell = static_cast<Shell*>(user);
                     ShellWindow* window = shell->find(WEBKIT_WEB_VIEW(view));
                     if (window == nullptr || !window->drop_pending) return;
                     // Cleared before anything can return, so one drop produces at most one event.
                     window->drop_pending = false;
                     gchar** uris = gtk_selection_data_get_uris(data);
                     if (uris == nullptr) return;
                     nlohmann::json paths = nlohmann::json::array();
                     for (gchar** uri = uris; *uri != nullptr; ++uri) {
                       if (const GlibPtr<gchar, g_free> path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
                         // The grant comes before the event, so the page may request the file as
                         // soon as it learns the path.
                         shell->grants().grant_file(path.get());
                         paths.push_back(path.get());
                       }
                     }
                     g_strfreev(uris);
                     if (paths.empty()) return;
                     const nlohmann::json payload{{"paths", paths}};
                     shell->deliver_event("drop", window->config->label, util::json_text(payload));
                   }),
                   this);

  // The container takes over the view's floating reference; slot.view is a borrowed pointer that
  // lives as long as the window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(slot.view));
  gtk_widget_show(GTK_WIDGET(slot.view));
  if (config.visible) {
    gtk_window_present(slot.window);
    // The map request leaves now, so the window manager maps the window while the first load
    // starts the web process and the rest of the start runs; otherwise it waits for the main loop.
    gdk_display_flush(gtk_widget_get_display(window));
  }
  // Loading comes last, so the bridge and the signal handlers are in place before the page's
  // script runs.
  webkit_web_view_load_uri(slot.view, page_uri(config).c_str());
}

ShellWindow* Shell::find(std::string_view label) {
  for (auto& window : m_windows) {
    // A slot that is not built yet has no config and is passed over.
    if (window.config != nullptr && window.config->label == label) return &window;
  }
  return nullptr;
}

ShellWindow* Shell::find(WebKitWebView* view) {
  for (auto& window : m_windows) {
    // The view must not be null, because unbuilt slots hold null and would match.
    if (window.view == view) return &window;
  }
  return nullptr;
}

ShellWindow* Shell::find(GtkWindow* gtk_window) {
  for (auto& window : m_windows) {
    if (window.window == gtk_window) return &window;
  }
  return nullptr;
}

void Shell::deliver(std::string_view label, const std::string& message_json) {
  ShellWindow* window = find(label);
  if (window == nullptr) return;
  // GVariant text must be UTF-8; the JSON writers replace invalid bytes, this is the last guard.
  gchar* valid = g_utf8_make_valid(message_json.data(), static_cast<gssize>(message_json.size()));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The dictionary takes ownership of `valid`, so it is not freed here. The text reaches the
  // script as an argument named `message`, not as part of its source, and needs no escaping for
  // JavaScript.
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_take_string(valid));
  webkit_web_view_call_async_javascript_function(window->view, "window.__norvalaReceive(message);", -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

void Shell::deliver_event(std::string_view event, std::string_view target, std::string_view payload_json) {
  // The payload goes in as it is and must be complete JSON; only the event name is quoted. Event
  // "drop" with payload null gives {"event":"drop","payload":null}.
  const std::string message =
      fmt::format(R"({{"event":{},"payload":{}}})", util::json_string(event), payload_json);
  for (const auto& config : window_configs) {
    if (target == "all" || target == config.label) deliver(config.label, message);
  }
}

// May be called from any thread. The views are copied into strings because the caller's buffers
// may be gone when the main thread runs the task.
void Shell::emit(std::string_view event, std::string_view target, std::string payload_json) {
  post_to_main(
      [this, event = std::string(event), target = std::string(target), payload = std::move(payload_json)] {
        // An empty payload would leave nothing after "payload": and break the JSON, so it is sent
        // as null.
        deliver_event(event, target, payload.empty() ? "null" : payload);
      });
}

void Shell::show_window(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    ShellWindow* window = find(label);
    if (window == nullptr) return;
    // A window with a place given by the back end is not moved; others are fitted to the monitors
    // present now.
    if (window->config->covers_screen && !window->placed) {
      const auto area = virtual_screen(gtk_widget_get_display(GTK_WIDGET(window->window)));
      gtk_window_move(window->window, area.x, area.y);
      gtk_window_resize(window->window, area.width, area.height);
    }
    gtk_widget_show(GTK_WIDGET(window->window));
    // No window manager stacks an override-redirect window: it goes on top when it is shown.
    if (window->config->popup) gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(window->window)));
  });
}

void Shell::hide_window(std::string_view label) {
  // Hiding keeps the page loaded, so its state is there at the next show; an unknown label does
  // nothing.
  post_to_main([this, label = std::string(label)] {
    if (ShellWindow* window = find(label)) gtk_widget_hide(GTK_WIDGET(window->window));
  });
}

void Shell::grant_folder(const std::filesystem::path& folder) {
  post_to_main([this, folder] { m_grants.set_project_folder(folder); });
}

void Shell::close_requested(std::string_view label) {
  if (label == "main") {
    // Nothing is written at exit: every change was stored when it was made. No joins and no
    // static destructors while tasks may still run.
    gtk_main_quit();
    return;
  }
  if (ShellWindow* window = find(label)) gtk_widget_hide(GTK_WIDGET(window->window));
}

// The steps cover a hidden, a minimized and a covered window in turn; presenting comes last
// because it needs the window on screen.
void Shell::show_main_window() {
  ShellWindow* window = find("main");
  if (window == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window->window));
  gtk_window_deiconify(window->window);
  gtk_window_present(window->window);
}

}  // namespace norvala::shell
