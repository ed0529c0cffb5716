/*
 * Opens project files and folders relative to an open root descriptor and turns failures into
 * texts. For reading, the caller's path becomes a name with its links resolved, that name is
 * opened beneath the root, and the open descriptor is checked. Because the check follows the open,
 * it covers the very file that is used, whatever happens to its name meanwhile.
 */
#include "code/project_open.hpp"

#include <fcntl.h>

#include <cerrno>

#include "code/project_paths.hpp"
#include "util/os_error.hpp"

namespace norvala::code {

namespace {

// A way out of the root is the guard's refusal; anything else the system's text.
std::string beneath_error_text(int error, std::string_view rel) {
  if (error == EXDEV) return outside_project_text(rel);
  return util::os_error_text(error);
}

}  // namespace

Result<std::optional<util::UniqueFd>> open_existing_project_file(int root_fd, const std::string& rel, int flags,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::string_view inside_text) {
  // Without blocking, so a FIFO cannot hold the open; the check restores blocking.
  auto fd = util::open_beneath(root_fd, rel, flags | O_NONBLOCK);
  // A missing file is an empty optional, not an error, so each caller decides what it means; the
  // reading function below turns it into the ENOENT text.
  if (!fd && fd.error() == ENOENT) return std::nullopt;
  // Opening a socket gives ENXIO, as does a non-blocking, write-only open of a FIFO without a
  // reader.
  if (!fd && fd.error() == ENXIO) return fail(std::string(util::kNotRegularFile));
  if (!fd) return fail(beneath_error_text(fd.error(), rel));
  NORVALA_TRY_VOID(util::check_opened_file(fd->get(), data_dir, inside_text));
  return std::optional<util::UniqueFd>(std::move(*fd));
}

Result<util::UniqueFd> open_project_file_for_reading(const std::string& root, std::string_view rel,
                                                     const std::filesystem::path& data_dir) {
  const std::string resolved = NORVALA_TRY(resolve_project_rel(root, rel));
  const util::UniqueFd root_fd = NORVALA_TRY(util::open_folder(root));
  auto fd = NORVALA_TRY(
      open_existing_project_file(root_fd.get(), resolved, O_RDONLY, data_dir, util::kReadInsideDataFolder));
  if (!fd) return fail(util::os_error_text(ENOENT));
  return std::move(*fd);
}

Result<FolderListing> open_project_listing(int root_fd, const std::string& rel) {
  auto fd = util::open_beneath(root_fd, rel, O_RDONLY | O_DIRECTORY);
  if (!fd) return fail(beneath_error_text(fd.error(), rel));
  FolderListing listing(::fdopendir(fd->get()), ::closedir);
  // Until fdopendir succeeds `fd` keeps the descriptor and closes it on this return; released
  // earlier, it would leak here.
  if (!listing) return fail(util::os_error_text(errno));
  // The listing owns the descriptor now and closes it.
  [[maybe_unused]] const int owned_by_listing = fd->release();
  return listing;
}

}  // namespace norvala::code
