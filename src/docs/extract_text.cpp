/*
 * Chooses a text extractor by file extension and hands it the whole file, read into memory under a
 * size limit. The old Word format is turned away first, then the file is opened with the data
 * folder check and read through that same descriptor. Word, PDF and plain text each have a helper
 * that turns its own failures into the message the caller sees.
 */
#include "docs/extract_text.hpp"

#include <fcntl.h>

#include <algorithm>

#include "docs/docx_text.hpp"
#include "docs/file_name.hpp"
#include "docs/pdf_text.hpp"
#include "docs/zip_archive.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace norvala::docs {
namespace {

// Text files may hold a few NUL bytes; more than this near the start means a binary file.
constexpr std::size_t kBinaryProbeBytes = 4096;
// The limit is inclusive: eight NUL bytes in the probed part still pass as text, nine do not.
constexpr std::ptrdiff_t kMostNulsInText = 8;

Result<std::string> word_text(std::string_view bytes) {
  auto part = read_zip_entry(bytes, "word/document.xml", kMaxDocumentBytes, kTooLarge);
  if (!part) {
    if (part.error().stage == ZipReadError::Stage::open) return fail("DOCX: " + part.error().text);
    return fail(std::move(part.error().text));
  }
  // The XML is refused whole when it is not valid UTF-8, whereas plain text files are repaired.
  if (!util::is_utf8(*part)) return fail(std::string(kNotUtf8));
  return docx_xml_text(std::move(*part));
}

Result<std::string> pdf_document_text(std::string_view bytes) {
  auto text = pdf_text(bytes);
  if (!text) return fail("PDF: " + text.error());
  // A scan can be read without an error and yield only whitespace, so that case gets its own
  // message.
  if (util::trim_whitespace(*text).empty()) return fail(std::string(kNoTextLayer));
  return text;
}

Result<std::string> plain_text(std::string_view bytes) {
  const auto probe = bytes.substr(0, kBinaryProbeBytes);
  if (std::count(probe.begin(), probe.end(), '\0') > kMostNulsInText) return fail(std::string(kBinaryFile));
  return util::repair_utf8(bytes);
}

}  // namespace

Result<std::string> extract_text(const std::filesystem::path& path, const std::filesystem::path& data_dir) {
  const std::string extension = lowercase_extension(path);
  if (extension == "doc") return fail(std::string(kOldWordFormat));
  const util::UniqueFd fd =
      NORVALA_TRY(util::open_caller_file(path, O_RDONLY, 0, data_dir, util::kReadInsideDataFolder));
  const std::string bytes = NORVALA_TRY(util::read_open_file(fd.get(), kMaxDocumentBytes, kTooLarge));
  if (extension == "docx") return word_text(bytes);
  if (extension == "pdf") return pdf_document_text(bytes);
  return plain_text(bytes);
}

}  // namespace norvala::docs
