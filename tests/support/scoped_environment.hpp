#pragma once

#include <optional>
#include <string>

namespace norvala::testing {

// Sets one environment variable for the life of this object, then puts back what was there.
// Only for tests that run as a process of their own (CTest runs each test alone).
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  std::string m_name;
  std::optional<std::string> m_previous;
};

}  // namespace norvala::testing
