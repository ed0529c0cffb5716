/*
 * Keeps the variable's earlier value as an optional, so one that was unset before is removed again
 * at the end, not left empty.
 */
#include "support/scoped_environment.hpp"

#include <cstdlib>

namespace norvala::testing {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : m_name(std::move(name)) {
  if (const char* previous = std::getenv(m_name.c_str())) m_previous = previous;
  ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (m_previous) {
    ::setenv(m_name.c_str(), m_previous->c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

}  // namespace norvala::testing
