/*
 * Builds signed policy documents and checks them before their content is used. Signing turns the
 * payload into text once and stores that exact text beside its hex signature; checking verifies
 * the signature over the stored text and parses it only afterwards, so a difference in JSON
 * formatting cannot change the signed bytes. Signing uses the key the caller passes in, while
 * checking uses the built-in one, so a document signed with another key is built without an error
 * and fails only when it is checked.
 */
#include "policy/signed_policy.hpp"

#include <sodium.h>

#include <limits>

#include <fmt/format.h>

#include "policy/hex.hpp"
#include "policy/sodium_ready.hpp"
#include "policy/verifying_key.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::policy {
namespace {

constexpr int policy_format = 2;

// Without a usable built-in key or a working libsodium no signature holds, so the check fails
// closed.
bool signature_holds(std::string_view message, const std::vector<unsigned char>& signature) {
  const std::optional<PublicKey> key = policy_verifying_key();
  if (!key || !sodium_ready()) return false;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key->data()) == 0;
}

// The pointer leads into `object` and is valid only while that object lives unchanged. Null covers
// a non-object, an absent member and a member that is not a string alike.
const nlohmann::json* string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

Result<nlohmann::json> verify_signed_policy(const nlohmann::json& signed_policy) {
  const nlohmann::json* payload = string_member(signed_policy, "payload");
  if (payload == nullptr) return fail("Нет содержимого политики");
  const nlohmann::json* signature_text = string_member(signed_policy, "signature");
  if (signature_text == nullptr) return fail("Нет подписи");

  // Digits that do not decode are as damaged as a signature of the wrong length.
  const auto signature = decode_hex(signature_text->get_ref<const std::string&>());
  // libsodium reads 64 bytes from the bare pointer without being told a length, so the size has to
  // be settled before signature_holds runs.
  if (!signature || signature->size() != signature_size) return fail("Повреждённая подпись");

  const std::string& payload_text = payload->get_ref<const std::string&>();
  if (!signature_holds(payload_text, *signature)) return fail("Подпись не принадлежит администратору Norvala");

  return util::parse_json(payload_text);
}

std::int64_t payload_version(const nlohmann::json& payload) {
  if (!payload.is_object()) return 0;
  const auto it = payload.find("version");
  if (it == payload.end()) return 0;
  // is_number_integer is also true for unsigned values, which must not be read as signed before
  // their range is known. -3 is returned here, 7 from a parsed payload goes through the unsigned
  // branch, and 9223372036854775808 is one too large and gives 0.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
  }
  return 0;
}

nlohmann::json default_policy_status() {
  return {{"policy_url", ""}, {"published", nlohmann::json::object()}, {"version", 0}};
}

std::string format_issued_at(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto nanos = time_point_cast<nanoseconds>(moment);
  // floor rounds towards the past, so the time of day is never negative: one second before 1970
  // gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(nanos);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(nanos - day)};
  const auto fraction = (nanos - floor<seconds>(nanos)).count();

  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  // The fraction runs from 0 to 999,999,999 nanoseconds: 120,000,000 prints as .120, 120,500,000
  // as .120500 and 1 as .000000001.
  if (fraction != 0 && fraction % 1'000'000 == 0) {
    text += fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction != 0 && fraction % 1'000 == 0) {
    text += fmt::format(".{:06}", fraction / 1'000);
  } else if (fraction != 0) {
    text += fmt::format(".{:09}", fraction);
  }
  return text + "+00:00";
}

nlohmann::json sign_policy(const nlohmann::json& published, const std::string& policy_url, std::int64_t version,
                           std::chrono::system_clock::time_point issued_at, const SigningKey& key) {
  const nlohmann::json payload = {{"issued_at", format_issued_at(issued_at)},
                                  {"policy_url", policy_url},
                                  {"published", published},
                                  {"version", version}};
  std::string payload_text = util::json_text(payload);
  // The text is signed before it is moved into the document below.
  const Signature signature = key.sign(payload_text);
  return {{"norvala_policy", policy_format}, {"payload", std::move(payload_text)}, {"signature", encode_hex(signature)}};
}

std::string export_text(const nlohmann::json& signed_policy) { return util::json_text(signed_policy, 2); }

}  // namespace norvala::policy
