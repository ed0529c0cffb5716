#include "setup/staged_install.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "util/os_error.hpp"
#include "util/process.hpp"

namespace norvala::setup {

namespace {

namespace fs = std::filesystem;

constexpr auto kProofTimeLimit = std::chrono::seconds(30);
constexpr std::size_t kProofOutputLimit = 1 << 16;
// What a shell or the dynamic loader answers for a program that cannot run (wrong format, a
// library missing).
constexpr int kCannotExecute = 126;
constexpr int kNotFound = 127;

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

Status make_executable(const fs::path& program) {
  std::error_code error;
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  if (error) return fail(util::os_error_text(error));
  return {};
}

std::string first_line(std::string_view text) {
  const auto end = text.find('\n');
  return std::string(text.substr(0, end));
}

Status prove(const fs::path& program, const ProgramProof& proof) {
  util::Process run;
  run.argv = {program.string()};
  run.argv.insert(run.argv.end(), proof.args.begin(), proof.args.end());
  run.working_dir = program.parent_path();
  // A release may carry its shared libraries beside the program, as the speech engine's does.
  const char* inherited = std::getenv("LD_LIBRARY_PATH");
  run.environment.emplace_back("LD_LIBRARY_PATH", inherited == nullptr || *inherited == '\0'
                                                      ? program.parent_path().string()
                                                      : program.parent_path().string() + ":" + inherited);
  run.time_limit = kProofTimeLimit;
  run.output_limit = kProofOutputLimit;
  const auto ran = NORVALA_TRY(run.run());
  const auto& exit = ran.exit;
  const bool ran_here = exit.kind == util::ProcessExit::Kind::exited && exit.code != kCannotExecute &&
                        exit.code != kNotFound;
  if (proof.must_succeed ? exit.success() : ran_here) return {};
  const std::string detail = first_line(ran.err);
  if (detail.empty()) return fail(proof.failed);
  return fail(fmt::format("{}: {}", proof.failed, detail));
}

// The fresh folder takes the installed one's place; the old one is removed only afterwards, and
// comes back when the move fails.
Status put_in_place(const fs::path& fresh, const fs::path& installed, const fs::path& aside) {
  std::error_code error;
  const bool had_old = fs::exists(fs::symlink_status(installed, error));
  if (had_old) {
    fs::rename(installed, aside, error);
    if (error) return fail(util::os_error_text(error));
  }
  fs::rename(fresh, installed, error);
  if (error) {
    std::error_code ignored;
    if (had_old) fs::rename(aside, installed, ignored);
    return fail(util::os_error_text(error));
  }
  return {};
}

}  // namespace

Result<Staging> Staging::beside(const fs::path& target) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(util::os_error_text(error));
  std::string pattern = (target.parent_path() / fmt::format(".{}-new-XXXXXX", target.filename().string())).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(util::os_error_text(errno));
  return Staging(fs::path(pattern));
}

Staging::Staging(Staging&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

Staging::~Staging() {
  if (!m_path.empty()) remove_tree_quietly(m_path);
}

Status unpack_prove_place(const Staging& staging, const UnpackLimits& limits, const ProgramProof& proof,
                          const fs::path& target) {
  NORVALA_TRY_VOID(extract_zip(staging.archive(), staging.unpacked(), limits));
  const auto program = proof.find(staging.unpacked());
  if (!program) return fail(proof.missing);
  NORVALA_TRY_VOID(make_executable(*program));
  NORVALA_TRY_VOID(prove(*program, proof));
  // The older install is moved into the staging folder, which takes it away at its end.
  return put_in_place(staging.unpacked(), target, staging.aside());
}

}  // namespace norvala::setup
