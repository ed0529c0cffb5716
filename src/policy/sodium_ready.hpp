#pragma once

namespace norvala::policy {

// Starts libsodium once for the whole process; false only when the library cannot run here.
bool sodium_ready();

}  // namespace norvala::policy
