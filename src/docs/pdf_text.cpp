#include "docs/pdf_text.hpp"

#include <limits>
#include <memory>
#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace norvala::docs {
namespace {

constexpr std::string_view kUnreadable = "не удалось прочитать документ";
constexpr std::string_view kLocked = "документ защищён паролем";

// poppler writes its complaints about broken files to the error stream; the program keeps no log,
// and the caller gets its own text instead.
void ignore_poppler_message(const std::string&, void*) {}

// poppler's process-wide state (its global parameters, the font lookups of text layout) is not
// documented as safe across threads, so one document is read at a time.
std::mutex& poppler_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<std::string> pdf_text(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail(std::string(kUnreadable));
  std::lock_guard lock(poppler_mutex());
  poppler::set_debug_error_function(ignore_poppler_message, nullptr);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return fail(std::string(kUnreadable));
  if (document->is_locked()) return fail(std::string(kLocked));

  std::string text;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    if (!text.empty() && text.back() != '\n') text += '\n';
    text.append(utf8.begin(), utf8.end());
  }
  return text;
}

}  // namespace norvala::docs
