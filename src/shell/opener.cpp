/*
 * Hands addresses and files over to the desktop's own programs through GIO. Addresses pass a
 * scheme check first. Files are shown by a D-Bus call to the file manager, and when there is no
 * session bus or the call fails, the folder of the first path is opened instead.
 */
#include "shell/opener.hpp"

#include <array>
#include <filesystem>

#include <fmt/format.h>
#include <gio/gio.h>

#include "shell/glib_ptr.hpp"

namespace norvala::shell {
namespace {

// Takes ownership of the error: the text is copied before the error is freed. Null is allowed and
// gives the general wording.
std::string take_message(GError* error) {
  std::string text = error ? error->message : "неизвестная ошибка";
  g_clear_error(&error);
  return text;
}

Status open_folder(const std::filesystem::path& folder) {
  GError* error = nullptr;
  const GlibPtr<char, g_free> uri(g_filename_to_uri(folder.c_str(), nullptr, &error));
  if (uri == nullptr) return fail(take_message(error));
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) return fail(take_message(error));
  return {};
}

}  // namespace

bool is_external_address(std::string_view url) {
  // GLib answers an interned, lower-case scheme, so the pointer outlives the temporary string and
  // "HTTPS:" passes as "https". Text without a scheme gives null.
  const char* scheme = g_uri_peek_scheme(std::string(url).c_str());
  if (scheme == nullptr) return false;
  constexpr std::array allowed{"http", "https", "mailto", "tel"};
  for (const char* name : allowed) {
    if (g_strcmp0(scheme, name) == 0) return true;
  }
  return false;
}

Status open_url(const std::string& url) {
  if (!is_external_address(url)) return fail(fmt::format("Адрес не разрешён: {}", url));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return fail(take_message(error));
  return {};
}

void reveal(const std::vector<std::string>& paths, std::function<void(Status)> done) {
  if (paths.empty()) {
    done({});
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    // A file URI needs an absolute path. A path that cannot be converted is left out of the list
    // and the others are still shown.
    const GlibPtr<char, g_free> uri(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr));
    if (uri != nullptr) g_variant_builder_add(&uris, "s", uri.get());
  }
  struct Pending {
    std::filesystem::path first;
    std::function<void(Status)> done;
  };
  const auto first = std::filesystem::absolute(paths.front());
  // Without a file manager service, the folder of the first item is the closest thing.
  auto folder_of_first = [first] {
    return open_folder(std::filesystem::is_directory(first) ? first : first.parent_path());
  };
  GDBusConnection* session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session_bus == nullptr) {
    // The builder is normally used up by `g_variant_new`; on this path nothing consumes it, so it
    // is released here.
    g_variant_builder_clear(&uris);
    done(folder_of_first());
    return;
  }
  // The reply arrives after this function has returned, and a C callback captures nothing, so its
  // state travels on the heap and the callback deletes it.
  auto* pending = new Pending{first, std::move(done)};
  g_dbus_connection_call(
      session_bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        const GlibPtr<GVariant, g_variant_unref> answer(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
        // Drops the reference from `g_bus_get_sync`, which was kept until the reply.
        g_object_unref(bus);
        // An error reply and the 5000 ms timeout both leave `answer` null and lead to the folder.
        if (answer != nullptr) {
          pending->done({});
        } else {
          const auto& first = pending->first;
          pending->done(open_folder(std::filesystem::is_directory(first) ? first : first.parent_path()));
        }
        delete pending;
      },
      pending);
}

}  // namespace norvala::shell
