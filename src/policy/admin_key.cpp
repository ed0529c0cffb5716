/*
 * Finds, checks, stores and removes the administrator's signing key. Import and load share
 * parse_admin_key, so a file is accepted for storing by the same test that later decides whether
 * it can be used. Import keeps the file's text in protected form, and load undoes the protection
 * and derives the key again at each use. The functions that change or query the key end in
 * refresh_admin_flag, which sets admin_key_present from what the file yields now.
 */
#include "policy/admin_key.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "platform/protect.hpp"
#include "policy/files.hpp"
#include "policy/hex.hpp"
#include "policy/utf8_check.hpp"
#include "policy/verifying_key.hpp"
#include "util/text.hpp"

namespace norvala::policy {
namespace {

constexpr std::size_t key_digits = seed_size * 2;

std::optional<std::string_view> find_key_line(std::string_view text) {
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = util::trim_whitespace(text.substr(0, end));
    if (line.size() == key_digits && std::ranges::all_of(line, is_hex_digit)) return line;
    // The last line needs no newline: with none left, end is npos, the line above took the whole
    // rest, and the search stops here.
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

Result<SigningKey> parse_admin_key(std::string_view text) {
  const std::optional<std::string_view> line = find_key_line(text);
  if (!line) return fail("Это не ключ администратора Norvala");

  std::array<unsigned char, seed_size> seed{};
  // find_key_line let through exactly two digits per seed byte, so the conversion fills the seed
  // completely.
  sodium_hex2bin(seed.data(), seed.size(), line->data(), line->size(), nullptr, nullptr, nullptr);
  SigningKey key = SigningKey::from_seed(seed);
  sodium_memzero(seed.data(), seed.size());

  const std::optional<PublicKey> verifying_key = policy_verifying_key();
  // The missing verifying key is tested first, as there is then nothing to compare with; such a
  // build accepts no key at all.
  if (!verifying_key || sodium_memcmp(key.public_key().data(), verifying_key->data(), public_key_size) != 0) {
    key.wipe();
    return fail("Ключ не подходит к этой сборке Norvala");
  }
  return key;
}

std::optional<SigningKey> load_admin_key(const std::filesystem::path& data_dir) {
  Result<SecretText> stored = read_secret_file(data_dir / admin_key_file_name);
  if (!stored) return std::nullopt;
  // A key file placed by hand in plain text is read as it is.
  std::optional<std::string> unprotected = platform::unprotect_text(stored->text());
  const SecretText text = unprotected ? SecretText(std::move(*unprotected)) : std::move(*stored);
  if (utf8_error(text.text())) return std::nullopt;
  Result<SigningKey> key = parse_admin_key(text.text());
  if (!key) return std::nullopt;
  return std::move(*key);
}

void refresh_admin_flag(state::AppState& state) {
  std::optional<SigningKey> key = load_admin_key(state.data_dir);
  state.admin_key_present.store(key.has_value());
  if (key) key->wipe();
}

bool admin_status(state::AppState& state) {
  refresh_admin_flag(state);
  return state.admin_key_present.load();
}

Status admin_import_key(state::AppState& state, const std::filesystem::path& path) {
  SecretText text = NORVALA_TRY(read_secret_file(path));
  if (std::optional<std::string> error = utf8_error(text.text())) return fail(std::move(*error));

  // Parsed only as a test, so that a wrong file is refused before it can replace a stored key.
  SigningKey key = NORVALA_TRY(parse_admin_key(text.text()));
  key.wipe();

  // The whole file is kept, comments included, so the key reads back as the user gave it.
  Result<std::string> protected_form = platform::protect_text(text.text());
  // Wiped before the result is looked at, so the failing path clears the text too.
  text.wipe();
  if (!protected_form) return fail(std::move(protected_form.error()));
  if (Status written = replace_private_file(state.data_dir / admin_key_file_name, *protected_form); !written) {
    return written;
  }
  refresh_admin_flag(state);
  return {};
}

void admin_remove_key(state::AppState& state) {
  std::error_code ignored;
  // This overload reports through the error code instead of throwing. If the file could not be
  // removed, the refresh below still finds its key and the flag stays true.
  std::filesystem::remove(state.data_dir / admin_key_file_name, ignored);
  refresh_admin_flag(state);
}

}  // namespace norvala::policy
