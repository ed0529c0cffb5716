/*
 * Saves text either as it stands or as a three-part Word package, chosen by the file extension.
 * The save first checks the target and makes its folders; for docx the content is then cut into
 * lines, each line becomes an escaped paragraph, and the parts are zipped in memory before the
 * file is written. The constants hold the fixed XML around those paragraphs. A failing step ends
 * the save with its error.
 */
#include "docs/document_writer.hpp"

#include <system_error>
#include <vector>

#include "docs/file_name.hpp"
#include "docs/zip_archive.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"

namespace norvala::docs {
namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

constexpr std::string_view kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/></Relationships>)";

constexpr std::string_view kDocumentStart =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kDocumentEnd = "<w:sectPr/></w:body></w:document>";

std::string xml_part(std::string_view body) {
  std::string part(kXmlDeclaration);
  part += body;
  return part;
}

// Lines as the text reads them: a line feed ends a line and goes, a carriage return before it
// too; a last line feed opens no further line.
std::vector<std::string_view> lines_of(std::string_view content) {
  // For "a\r\n\nb\n" the result is "a", an empty line and "b". The views point into content, so
  // its buffer must outlive them. A carriage return at the very end, with no line feed after it,
  // stays in the line.
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const auto end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

// Works in one pass, so the ampersands it writes are not escaped again: "a<&" becomes
// "a&lt;&amp;". Bytes of multi-byte UTF-8 characters match none of the cases and are copied
// unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

Result<std::string> word_package(std::string_view content) {
  std::string document(kDocumentStart);
  for (const auto line : lines_of(content)) document += docx_paragraph(line);
  document += kDocumentEnd;
  // The path word/document.xml also stands in the content types, with a leading slash, and in the
  // relationship target. All three must change together, or a reader cannot find the main part.
  return write_zip({{"[Content_Types].xml", xml_part(kContentTypes)},
                    {"_rels/.rels", xml_part(kRelationships)},
                    {"word/document.xml", xml_part(document)}});
}

}  // namespace

std::string docx_paragraph(std::string_view line) {
  std::string_view style;
  // The space belongs to the mark, so "#x" and "### x" stay ordinary paragraphs with their signs
  // kept, while "# A & B" becomes a Heading1 paragraph reading "A &amp; B" in the XML.
  if (line.starts_with("# ")) {
    style = "Heading1";
    line.remove_prefix(2);
  } else if (line.starts_with("## ")) {
    style = "Heading2";
    line.remove_prefix(3);
  }
  std::string paragraph = "<w:p>";
  if (!style.empty()) {
    paragraph += R"(<w:pPr><w:pStyle w:val=")";
    paragraph += style;
    paragraph += R"("/></w:pPr>)";
  }
  // Without the preserve attribute Word would drop spaces at the start and end of the line.
  paragraph += R"(<w:r><w:t xml:space="preserve">)";
  paragraph += escaped(line);
  paragraph += "</w:t></w:r></w:p>";
  return paragraph;
}

Status save_document(const std::filesystem::path& path, std::string_view content,
                     const std::filesystem::path& data_dir) {
  // Refused before any folder is made; the open below checks again on the descriptor.
  NORVALA_TRY_VOID(util::refuse_inside_data_folder(path, data_dir));
  // A bare file name has an empty parent and needs no folder. Folders that already exist are not
  // an error here.
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(util::os_error_text(error));
  }
  if (lowercase_extension(path) != "docx") return util::write_file_outside(path, content, data_dir);
  // The package is complete in memory before the target is opened, so a failure while zipping
  // leaves an existing file as it was.
  const std::string package = NORVALA_TRY(word_package(content));
  return util::write_file_outside(path, package, data_dir);
}

}  // namespace norvala::docs
