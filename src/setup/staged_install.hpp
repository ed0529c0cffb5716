#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/archive.hpp"
#include "util/result.hpp"

namespace norvala::setup {

// A private folder (mode 0700, a unique name) beside an install's target, holding the download and
// the unpacked files until they have proved themselves. Removed with everything in it when the
// value ends, on every path: a failed or cancelled install leaves neither archive nor half a tree.
class Staging {
 public:
  // A fresh folder "." + target's name + "-new-XXXXXX" in target's parent (made when missing).
  static Result<Staging> beside(const std::filesystem::path& target);

  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  // Where the archive is downloaded to, and where it is unpacked.
  std::filesystem::path archive() const { return m_path / "archive"; }
  std::filesystem::path unpacked() const { return m_path / "unpacked"; }
  // Where an older install waits while the new one moves in.
  std::filesystem::path aside() const { return m_path / "old"; }

 private:
  explicit Staging(std::filesystem::path path) : m_path(std::move(path)) {}
  std::filesystem::path m_path;
};

// How an unpacked engine proves it can run here before it is put in place.
struct ProgramProof {
  // The program below the unpacked folder, or nothing.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& unpacked)> find;
  // The error when `find` finds nothing.
  std::string missing;
  // Run with these; it must end by itself within its time limit.
  std::vector<std::string> args;
  // Whether only exit code 0 counts (else any end but a signal, a time-out or the codes 126 and
  // 127 a program that cannot run gets); and the error when it does not.
  bool must_succeed = false;
  std::string failed;
};

// Unpacks the staging's archive within `limits` (the archive is deleted afterwards), finds the
// program, makes it executable and runs it as `proof` says; then the unpacked folder takes
// `target`'s place and an older install there goes. Any failure leaves `target` as it was.
// Blocking.
Status unpack_prove_place(const Staging& staging, const UnpackLimits& limits, const ProgramProof& proof,
                          const std::filesystem::path& target);

}  // namespace norvala::setup
