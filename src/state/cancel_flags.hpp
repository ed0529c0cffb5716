#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::state {

// The key texts of operations that can be cancelled.
namespace cancel_key {
std::string chat(std::int64_t chat_id);
std::string complete(std::string_view req_id);
std::string pull(std::string_view model);
std::string download(std::string_view name);
std::string import(std::string_view model);
inline constexpr std::string_view operator_run = "operator";
inline constexpr std::string_view render = "render";
inline constexpr std::string_view code_run = "code_run";
}  // namespace cancel_key

class CancelFlags;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// One registrant's hold on its flag. Ending it removes only this registrant's own flag, so a
// newer operation under the same key stays reachable by a cancel and by the emergency stop.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(CancelFlags* owner, std::string key, CancelFlag flag);
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

  // One atomic load; no lock.
  bool cancelled() const { return m_flag && m_flag->load(std::memory_order_relaxed); }
  const CancelFlag& flag() const { return m_flag; }

 private:
  void release();

  CancelFlags* m_owner = nullptr;
  std::string m_key;
  CancelFlag m_flag;
};

// Every live flag by key. Any thread; each operation takes the mutex for one map step.
class CancelFlags {
 public:
  CancelRegistration register_key(std::string_view key);
  // Sets every flag still registered under the key; an unknown key is no error.
  void cancel(std::string_view key);
  // The emergency stop: sets every live flag.
  void cancel_all();
  std::size_t live_count(std::string_view key) const;

 private:
  friend class CancelRegistration;
  void remove(const std::string& key, const CancelFlag& flag);

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<CancelFlag>, std::less<>> m_flags;
};

}  // namespace norvala::state
