/*
 * Keeps one process-wide language in an atomic and picks one of three given texts by whatever code
 * was stored last.
 */
#include "util/ui_language.hpp"

#include <atomic>

namespace norvala::util {
namespace {

std::atomic<UiLanguage> g_language{UiLanguage::ru};

}  // namespace

UiLanguage ui_language_of(std::string_view code) {
  if (code == "uk") return UiLanguage::uk;
  if (code == "en") return UiLanguage::en;
  return UiLanguage::ru;
}

// Relaxed order is enough: the value stands alone, and no other data is published through it.
void set_ui_language(std::string_view code) { g_language.store(ui_language_of(code), std::memory_order_relaxed); }

UiLanguage ui_language() { return g_language.load(std::memory_order_relaxed); }

std::string_view in_ui_language(std::string_view ru, std::string_view uk, std::string_view en) {
  switch (ui_language()) {
    case UiLanguage::uk: return uk;
    case UiLanguage::en: return en;
    case UiLanguage::ru: break;
  }
  return ru;
}

}  // namespace norvala::util
