/*
 * Checks how text is saved as a document: a .docx name gives a Word package built from paragraphs,
 * other names get the bytes unchanged. The package is opened with libarchive, independently of the
 * code that wrote it, and compared part by part; extract_text then shows that the content can be
 * read back. docx_paragraph is tested on its own first and afterwards serves to build the expected
 * main part.
 */
#include "docs/document_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "docs/extract_text.hpp"
#include "docs/zip_archive.hpp"
#include "support/temp_dir.hpp"

namespace norvala::docs {
namespace {

namespace fs = std::filesystem;

// The expected parts start with this declaration, with no line break after it.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry of the archive in order, each read whole (libarchive checks its CRC as it goes).
std::vector<ZipEntry> all_entries(const std::string& archive_bytes) {
  // The deleter frees the reader on every way out of the function.
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  // libarchive reads from this memory in place, so archive_bytes must outlive the reader; a
  // temporary passed by the caller lives until the call returns.
  EXPECT_EQ(archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()), ARCHIVE_OK);
  std::vector<ZipEntry> entries;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    ZipEntry read{archive_entry_pathname(entry), {}};
    char buffer[4096];
    la_ssize_t got = 0;
    while ((got = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) read.data.append(buffer, got);
    // A read ends with 0 at the end of the entry and with a negative value on an error such as a
    // wrong checksum.
    EXPECT_EQ(got, 0) << archive_error_string(reader.get());
    entries.push_back(std::move(read));
  }
  return entries;
}

// Only "# " and "## " make headings, and the space is required: "##" and "#tag" stay plain, as
// does "### deep". A "# " with nothing after it is a heading with empty text.
TEST(DocxParagraph, StyleEscapesAndText) {
  // The preserve attribute makes a reader keep leading and trailing white space, such as the tab
  // in the last case.
  const std::string run = R"(<w:r><w:t xml:space="preserve">)";
  // Both lambdas insert the text as given, so the cases spell out the escaped form themselves. The
  // apostrophe is expected unescaped.
  const auto plain = [&](std::string text) { return "<w:p>" + run + text + "</w:t></w:r></w:p>"; };
  const auto heading = [&](std::string level, std::string text) {
    return R"(<w:p><w:pPr><w:pStyle w:val=")" + level + R"("/></w:pPr>)" + run + text + "</w:t></w:r></w:p>";
  };
  const std::vector<std::pair<std::string, std::string>> cases{
      {"# Заголовок", heading("Heading1", "Заголовок")},
      {"## Имя", heading("Heading2", "Имя")},
      {R"(Tom & Jerry <b> "q" 'a')", plain("Tom &amp; Jerry &lt;b&gt; &quot;q&quot; 'a'")},
      {"", plain("")},
      {"###x", plain("###x")},
      {"### deep", plain("### deep")},
      {"#tag", plain("#tag")},
      {"##", plain("##")},
      {"# ", heading("Heading1", "")},
      {"\tотступ", plain("\tотступ")},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(docx_paragraph(line), expected) << line;
}

class SaveDocument : public ::testing::Test {
 protected:
  testing::TempDir m_dir;
};

// The two missing folders must be created and the upper-case ending must still count as Word.
TEST_F(SaveDocument, WordPackageHasExactlyItsThreePartsInOrder) {
  const auto path = m_dir.path() / "new" / "deeper" / "Отчёт.DOCX";
  // Mixes both kinds of line end. The content yields four paragraphs: two headings, an empty one
  // and the escaped line. The carriage return is dropped, and the final line feed adds no fifth
  // paragraph.
  ASSERT_TRUE(save_document(path, "# Title\r\n## Name\n\nA & B < C\n", m_dir.path() / "data"));
  const auto entries = all_entries(bytes_of(path));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "[Content_Types].xml");
  EXPECT_EQ(entries[1].name, "_rels/.rels");
  EXPECT_EQ(entries[2].name, "word/document.xml");
  // The fixed sizes pin these two parts independently of the long literals below, so a change to
  // both the writer and a literal is still noticed.
  EXPECT_EQ(entries[0].data.size(), 429u);
  EXPECT_EQ(entries[1].data.size(), 297u);
  EXPECT_EQ(entries[0].data,
            std::string(kDeclaration) +
                R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/>)"
                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                R"(</Types>)");
  EXPECT_EQ(entries[1].data,
            std::string(kDeclaration) +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                R"(</Relationships>)");
  // The heading and escaping rules are already covered by the DocxParagraph test, so this checks
  // the order of the paragraphs and what surrounds them.
  EXPECT_EQ(entries[2].data,
            std::string(kDeclaration) +
                R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
                docx_paragraph("# Title") + docx_paragraph("## Name") + docx_paragraph("") +
                docx_paragraph("A & B < C") + "<w:sectPr/></w:body></w:document>");

  // Read back: each line followed by a line feed, the heading marks gone.
  EXPECT_EQ(extract_text(path), "Title\nName\n\nA & B < C\n");
}

// Empty content gives no paragraph at all, unlike an empty line inside a text, which gives an
// empty one.
TEST_F(SaveDocument, EmptyContentGivesOnlyTheSectionProperties) {
  const auto path = m_dir.path() / "empty.docx";
  ASSERT_TRUE(save_document(path, "", m_dir.path() / "data"));
  const auto entries = all_entries(bytes_of(path));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[2].data.ends_with("<w:body><w:sectPr/></w:body></w:document>")) << entries[2].data;
}

// The name ".docx" belongs here because std::filesystem takes a leading dot as part of the name
// and sees no extension. The CRLF and the "# " line must come through untouched.
TEST_F(SaveDocument, OtherNamesAreWrittenByteForByte) {
  const std::string content = "строка\r\nвторая\n# не заголовок\n";
  for (const std::string name : {"note.txt", "README", ".docx", "code.py"}) {
    const auto path = m_dir.path() / name;
    ASSERT_TRUE(save_document(path, content, m_dir.path() / "data")) << name;
    EXPECT_EQ(bytes_of(path), content) << name;
  }
}

TEST_F(SaveDocument, ReplacesAnExistingFile) {
  const auto path = m_dir.path() / "again.docx";
  // The old content is longer than the new one, so any part of it left behind would show up in the
  // comparison.
  std::ofstream(path) << std::string(100000, 'x');
  ASSERT_TRUE(save_document(path, "второй раз", m_dir.path() / "data"));
  // The saved text has no final line feed; reading back adds one after each paragraph.
  EXPECT_EQ(extract_text(path), "второй раз\n");
  const auto text = m_dir.path() / "again.txt";
  std::ofstream(text) << "long old content";
  ASSERT_TRUE(save_document(text, "new", m_dir.path() / "data"));
  EXPECT_EQ(bytes_of(text), "new");
}

// A plain file stands where a folder is needed: in the first case a folder would have to be made
// beneath it, in the second it is itself the parent. Only the "(os error" part is checked, not the
// number.
TEST_F(SaveDocument, AParentThatCannotBeMadeIsAnError) {
  std::ofstream(m_dir.path() / "occupied") << "a file where a folder should be";
  for (const std::string name : {"occupied/sub/out.docx", "occupied/out.txt"}) {
    const auto saved = save_document(m_dir.path() / name, "text", m_dir.path() / "data");
    ASSERT_FALSE(saved) << name;
    EXPECT_NE(saved.error().find("(os error"), std::string::npos) << saved.error();
  }
}

}  // namespace
}  // namespace norvala::docs
