/*
 * Lets running work be cancelled by a text key. register_key files a fresh flag under the key and
 * returns a CancelRegistration that takes it out again when released or destroyed; cancel and
 * cancel_all set the flags filed at that moment. One mutex guards the map, while the flags are
 * shared atomics that can be read without it. A registration keeps a plain pointer to its
 * CancelFlags, which therefore has to outlive it.
 */
#include "state/cancel_flags.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace norvala::state {

namespace cancel_key {
// The prefix keeps equal ids of different kinds apart: chat 7 is "chat:7", a model named 7 is
// "pull:7".
std::string chat(std::int64_t chat_id) { return fmt::format("chat:{}", chat_id); }
std::string complete(std::string_view req_id) { return fmt::format("complete:{}", req_id); }
std::string pull(std::string_view model) { return fmt::format("pull:{}", model); }
std::string download(std::string_view name) { return fmt::format("dl:{}", name); }
std::string import(std::string_view model) { return fmt::format("import:{}", model); }
}  // namespace cancel_key

CancelRegistration::CancelRegistration(CancelFlags* owner, std::string key, CancelFlag flag)
    : m_owner(owner), m_key(std::move(key)), m_flag(std::move(flag)) {}

// The source loses its owner, so its destructor does not remove the flag that has moved here.
CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_key(std::move(other.m_key)),
      m_flag(std::move(other.m_flag)) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    // The registration held so far goes first; otherwise its flag would stay in the map with
    // nobody left to remove it.
    release();
    m_owner = std::exchange(other.m_owner, nullptr);
    m_key = std::move(other.m_key);
    m_flag = std::move(other.m_flag);
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { release(); }

void CancelRegistration::release() {
  if (m_owner && m_flag) m_owner->remove(m_key, m_flag);
  // Makes a second release, such as the destructor's, do nothing.
  m_owner = nullptr;
}

CancelRegistration CancelFlags::register_key(std::string_view key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(m_mutex);
    auto it = m_flags.find(key);
    if (it == m_flags.end()) it = m_flags.emplace(std::string(key), std::vector<CancelFlag>{}).first;
    // Several jobs may share a key, each with its own flag, and one cancel reaches them all.
    it->second.push_back(flag);
  }
  return CancelRegistration(this, std::string(key), std::move(flag));
}

void CancelFlags::cancel(std::string_view key) {
  std::lock_guard lock(m_mutex);
  auto it = m_flags.find(key);
  if (it == m_flags.end()) return;
  for (const auto& flag : it->second) flag->store(true, std::memory_order_relaxed);
}

void CancelFlags::cancel_all() {
  std::lock_guard lock(m_mutex);
  for (const auto& [key, flags] : m_flags) {
    for (const auto& flag : flags) flag->store(true, std::memory_order_relaxed);
  }
}

std::size_t CancelFlags::live_count(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_flags.find(key);
  return it == m_flags.end() ? 0 : it->second.size();
}

void CancelFlags::remove(const std::string& key, const CancelFlag& flag) {
  std::lock_guard lock(m_mutex);
  auto it = m_flags.find(key);
  if (it == m_flags.end()) return;
  // Shared pointers compare by address, so only this registration's flag goes and others under the
  // key stay.
  std::erase(it->second, flag);
  // Dropping the emptied entry keeps finished keys from piling up.
  if (it->second.empty()) m_flags.erase(it);
}

}  // namespace norvala::state
