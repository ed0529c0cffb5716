/*
 * Writes small documents into a temporary folder and compares what extract_text returns with an
 * exact string or an exact error. The fixture's extract() stores the bytes under the given name
 * and then reads that path, so the name's extension picks the reader as it would for a user's
 * file. Tests that need a missing path, a pipe, a link or an oversized file call extract_text
 * directly. The cases run from plain text through Word and PDF to files that are refused before
 * their content matters.
 */
#include "docs/extract_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "docs_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace norvala::docs {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture and so its own folder; file names need to be unique only within one
// test.
class ExtractText : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, std::string_view bytes) {
    const fs::path path = m_dir.path() / name;
    // Binary mode and the temporary stream matter: bytes go out unchanged, and the stream is
    // closed at the end of the statement, before anything reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  Result<std::string> extract(const std::string& name, std::string_view bytes) { return extract_text(file(name, bytes)); }

  testing::TempDir m_dir;
};

// Registered during static initialisation, which is before the tests run. GoogleTest takes
// ownership of the environment, so it must not be deleted here.
const auto* const font_caches = ::testing::AddGlobalTestEnvironment(new test::FontCaches);

// Eight NUL bytes still pass as text and the ninth makes the file binary. In late.bin twenty NULs
// start at offset 4096 and are accepted, so the count has to stop near there. Each invalid Latin-1
// byte becomes one U+FFFD (EF BF BD), and names without an extension, including .docx with its
// leading dot, are read as text.
TEST_F(ExtractText, TextFilesAreUtf8WithReplacementsUnlessBinary) {
  const std::string eight_nuls(8, '\0');
  const std::string nine_nuls(9, '\0');
  const std::string late_nuls = std::string(4096, 'a') + std::string(20, '\0');
  struct Case {
    std::string name;
    std::string bytes;
    Result<std::string> expected;
  };
  const std::vector<Case> cases{
      {"latin1.txt", "caf\xe9 na\xefve", "caf\xEF\xBF\xBD na\xEF\xBF\xBDve"},
      {"eight.txt", "a" + eight_nuls + "b", "a" + eight_nuls + "b"},
      {"nine.txt", "a" + nine_nuls + "b", fail(std::string(kBinaryFile))},
      {"late.bin", late_nuls, late_nuls},
      {"README", "без расширения", "без расширения"},
      {".docx", "скрытый файл, не документ", "скрытый файл, не документ"},
      {"empty.txt", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract(c.name, c.bytes), c.expected) << c.name;
}

// A closed paragraph ends with a newline, while the self-closing one adds nothing. A plain break
// gives a newline but a page break gives no character, hence "допосле". Deleted text is kept. The
// five named entities are decoded once, so "&amp;lt;" yields "&lt;", the numeric reference stays
// as written, and the bare ">" is dropped, leaving two spaces in "1  0".
TEST_F(ExtractText, WordMainPartByItsStringRules) {
  const std::string body =
      "<w:p><w:r><w:t>А</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Б</w:t><w:tab/><w:t>В</w:t><w:br/><w:t>Г</w:t></w:r></w:p>"
      "<w:p/>"
      R"(<w:p><w:r><w:t>до</w:t><w:br w:type="page"/><w:t>после</w:t></w:r></w:p>)"
      "<w:p><w:del><w:r><w:delText>удалено</w:delText></w:r></w:del><w:r><w:t>осталось</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Tom &amp; Jerry &amp;lt;b&amp;gt; &amp;amp; &lt;&gt;&quot;&apos; &#1071; 1 > 0</w:t></w:r></w:p>";
  const auto text = extract("report.docx", test::word_package(test::word_body(body)));
  EXPECT_EQ(text, "А\nБ\tВ\nГ\nдопосле\nудаленоосталось\nTom & Jerry &lt;b&gt; &amp; <>\"' &#1071; 1  0\n");
  // The extension is matched without regard to case, and text directly inside a paragraph counts
  // even without a w:t element.
  EXPECT_EQ(extract("КАПС.DOCX", test::word_package("<w:p>x</w:p>")), "x\n");
}

TEST_F(ExtractText, WordPackageFaults) {
  const auto plain = extract("plain.docx", "просто текст");
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("DOCX: ")) << plain.error();
  // The prefix is six bytes long, so a longer message proves that a reason follows it.
  EXPECT_GT(plain.error().size(), 6u);

  const auto without_part = write_zip({{"word/other.xml", "<w:p/>"}}).value();
  EXPECT_EQ(extract("nopart.docx", without_part), fail("DOCX: specified file not found in archive"));

  // A checksum failure shows up while the part is being read, and its message carries no "DOCX: "
  // prefix, unlike the two failures above.
  const auto broken = extract("crc.docx", test::with_broken_crc(test::word_package("<w:p>текст</w:p>")));
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().starts_with("DOCX: ")) << broken.error();
  EXPECT_NE(broken.error().find("CRC"), std::string::npos) << broken.error();

  // The Word part must be valid UTF-8; the replacement characters used for plain text files do not
  // apply here.
  EXPECT_EQ(extract("latin1.docx", test::word_package("<w:p>caf\xe9</w:p>")), fail(std::string(kNotUtf8)));
}

TEST_F(ExtractText, AWordPartThatInflatesPastTheLimitIsRefused) {
  const auto bomb = write_zip({{"word/document.xml", std::string(kMaxDocumentBytes + 1, 'a')}}).value();
  // The archive itself stays under 1 MiB, so the refusal has to come from the inflated size and
  // not from the size of the file on disk.
  ASSERT_LT(bomb.size(), 1024u * 1024u);
  EXPECT_EQ(extract("bomb.docx", bomb), fail(std::string(kTooLarge)));
}

TEST_F(ExtractText, OldWordFormatIsRefusedWithoutOpening) {
  // This path does not exist. Any attempt to open it would give the "no such file" error instead,
  // so the extension alone must decide.
  EXPECT_EQ(extract_text(m_dir.path() / "missing.doc"), fail(std::string(kOldWordFormat)));
  EXPECT_EQ(extract("ОТЧЁТ.DOC", "text"), fail(std::string(kOldWordFormat)));
}

TEST_F(ExtractText, PdfTextLayer) {
  const auto text = extract("lines.pdf", test::drawn_pdf({{"First line", "Second line"}, {"Third line"}}));
  ASSERT_TRUE(text) << text.error();
  const auto first = text->find("First line");
  const auto second = text->find("Second line");
  const auto third = text->find("Third line");
  ASSERT_NE(first, std::string::npos) << *text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // find() returns npos, the largest value, for absent text, so the two comparisons alone would
  // accept a missing third line. With this check all three lines are known to be present and in
  // order.
  EXPECT_NE(third, std::string::npos);

  EXPECT_EQ(extract("scan.pdf", test::drawn_pdf({{}})), fail(std::string(kNoTextLayer)));
  EXPECT_EQ(extract("fake.PDF", "это не PDF"), fail("PDF: не удалось прочитать документ"));
}

TEST_F(ExtractText, FilesThatCannotBeRead) {
  EXPECT_EQ(extract_text(m_dir.path() / "missing.txt"), fail("Нет такого файла или папки (os error 2)"));
  // A missing Word file reports the same system error as a missing text file, without the "DOCX: "
  // prefix.
  EXPECT_EQ(extract_text(m_dir.path() / "missing.docx"), fail("Нет такого файла или папки (os error 2)"));

  // Nobody writes to the pipe: the read must not wait for a writer.
  const auto pipe = m_dir.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(extract_text(pipe), fail(std::string(util::kNotRegularFile)));

  const auto huge = m_dir.path() / "huge.txt";
  std::ofstream(huge).close();
  // Resizing sets the length without writing the content, one byte above the limit.
  fs::resize_file(huge, kMaxDocumentBytes + 1);
  EXPECT_EQ(extract_text(huge), fail(std::string(kTooLarge)));
}

TEST_F(ExtractText, NothingIsReadFromTheDataFolder) {
  const fs::path data = m_dir.path() / "data";
  fs::create_directories(data);
  std::ofstream(data / "notes.txt") << "private";
  fs::create_symlink(data / "notes.txt", m_dir.path() / "link.txt");
  // The same file is reached directly, through a link outside the folder and through a path with
  // "..", so comparing path strings would not be enough to refuse all three.
  for (const auto& path : {data / "notes.txt", m_dir.path() / "link.txt", data / ".." / "data" / "notes.txt"}) {
    EXPECT_EQ(extract_text(path, data), fail(std::string(util::kReadInsideDataFolder))) << path;
  }
  // Without a data folder argument the same link is readable, which shows that the refusals above
  // come from the folder rule.
  EXPECT_EQ(extract_text(m_dir.path() / "link.txt"), "private");
}

}  // namespace
}  // namespace norvala::docs
