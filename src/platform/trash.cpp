/*
 * Hands a path to GIO's trash call and turns its outcome into a Status; the message is copied
 * before the GError that owns it is freed.
 */
#include "platform/trash.hpp"

#include <gio/gio.h>

#include <string>

namespace norvala::platform {

Status move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  std::string text = error ? error->message : "g_file_trash";
  if (error) g_error_free(error);
  return fail(std::move(text));
}

}  // namespace norvala::platform
