#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "policy/signing_key.hpp"
#include "util/result.hpp"

namespace norvala::policy {

// A policy document as it travels and is stored: {"norvala_policy":2,"payload":"<compact JSON
// text>","signature":"<128 hex digits>"}. Other members are ignored when checking and kept.
// Its payload: {"issued_at","policy_url","published","version"}.

// Checks, in order: payload text, signature text, signature digits, signature length, signature
// against the built-in key, payload JSON. Gives the parsed payload.
Result<nlohmann::json> verify_signed_policy(const nlohmann::json& signed_policy);

// The payload's `version` when it is an integer in the signed 64-bit range; otherwise 0.
std::int64_t payload_version(const nlohmann::json& payload);

// What the pages see when no valid policy is applied.
nlohmann::json default_policy_status();

// RFC 3339 in UTC with the shortest of 3, 6 or 9 fraction digits that keeps every non-zero digit
// (none for a whole second) and the offset written +00:00.
std::string format_issued_at(std::chrono::system_clock::time_point moment);

// Builds and signs a new policy document with the administrator's key.
nlohmann::json sign_policy(const nlohmann::json& published, const std::string& policy_url, std::int64_t version,
                           std::chrono::system_clock::time_point issued_at, const SigningKey& key);

// The exported file's text: two-space indentation, keys in byte order, no final line break.
std::string export_text(const nlohmann::json& signed_policy);

}  // namespace norvala::policy
