#include "tools/script_runner.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/shell_info.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace norvala::tools {
namespace {

// A script goes to the shell as one argument up to this size, well below the kernel's limit on
// a single argument (128 KiB); a longer one is read from a private file.
constexpr std::size_t longest_script_argument = 100 * 1024;

std::string start_error(const std::string& system_text) {
  return std::string(platform::shell_name) + ": " + system_text;
}

// A file only this user can read, holding the script, removed with this object.
class ScriptFile {
 public:
  static Result<ScriptFile> write(std::string_view script) {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error) return fail(util::os_error_text(error));
    return ScriptFile(
        NORVALA_TRY(util::write_private_temp_file(folder / "norvala-script-", script, util::Sync::no)));
  }

  ScriptFile(ScriptFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
  ScriptFile& operator=(ScriptFile&&) = delete;
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  ~ScriptFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }

  const std::filesystem::path& path() const { return m_path; }

 private:
  explicit ScriptFile(std::filesystem::path path) : m_path(std::move(path)) {}

  std::filesystem::path m_path;
};

// The kept tail may begin inside a character; it starts at the next one.
std::string_view from_character_start(std::string_view tail) {
  std::size_t skip = 0;
  while (skip < 3 && skip < tail.size() && (static_cast<unsigned char>(tail[skip]) & 0xC0) == 0x80) ++skip;
  return tail.substr(skip);
}

Result<std::string> script_result(const util::ProcessOutput& output) {
  std::string out(util::trim_whitespace(util::repair_utf8(from_character_start(output.out))));
  if (output.exit.success() || !out.empty()) return out;
  return fail(std::string(util::trim_whitespace(util::repair_utf8(from_character_start(output.err)))));
}

}  // namespace

Result<std::string> run_script(std::string_view script) {
  // A script that starts programs in the background is done when the shell is.
  util::Process process{.argv = platform::shell_command(),
                        .environment = platform::utf8_locale_environment(),
                        .end_with_child = true,
                        .output_limit = script_output_limit,
                        .keep_last = true};
  std::optional<ScriptFile> file;
  if (script.size() <= longest_script_argument) {
    process.argv.push_back("-c");
    process.argv.emplace_back(script);
  } else {
    auto written = ScriptFile::write(script);
    if (!written) return fail(start_error(written.error()));
    file.emplace(std::move(*written));
    process.argv.push_back(file->path().string());
  }
  auto output = process.run();
  if (!output) return fail(start_error(output.error()));
  return script_result(*output);
}

std::string shell_quote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace norvala::tools
