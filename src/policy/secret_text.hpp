#pragma once

#include <sodium.h>

#include <string>
#include <utility>

namespace norvala::policy {

// Text that holds a secret (key digits, a key file's content): zeroed when it goes away.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : m_text(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : m_text(std::move(other.m_text)) { other.wipe(); }
  SecretText& operator=(SecretText&& other) noexcept {
    wipe();
    m_text = std::move(other.m_text);
    other.wipe();
    return *this;
  }
  ~SecretText() { wipe(); }

  std::string& text() { return m_text; }
  const std::string& text() const { return m_text; }

  // Zeroes the whole allocation, also the bytes past the end that a shorter text left behind.
  void wipe() {
    m_text.resize(m_text.capacity());
    sodium_memzero(m_text.data(), m_text.size());
    m_text.clear();
  }

 private:
  std::string m_text;
};

}  // namespace norvala::policy
