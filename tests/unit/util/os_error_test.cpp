/*
 * Checks the wording of system, JSON and exception errors in Russian, Ukrainian and English. The
 * table rows are checked first, then the functions that build a message from an error number, an
 * error code, a parse failure or a caught exception. The language is state shared by the whole
 * process, so a test that needs a certain one holds a guard for that scope; checks outside a guard
 * rely on Russian being in force.
 */
#include "util/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "util/exception_text.hpp"
#include "util/json_reader.hpp"
#include "util/ui_language.hpp"

namespace norvala::util {
namespace {

// The language is the process's; each test leaves it Russian, as the settings' default.
class InLanguage {
 public:
  explicit InLanguage(std::string_view code) { set_ui_language(code); }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;
  // Goes back to Russian, not to the language found at construction, so an inner guard would not
  // bring back the language of an outer one.
  ~InLanguage() { set_ui_language("ru"); }
};

TEST(OsErrorTable, EveryRowHasAllThreeLanguagesAndTheCLibrarysEnglish) {
  std::set<int> numbers;
  for (const OsErrorText& row : os_error_table()) {
    SCOPED_TRACE(row.number);
    // Error names can share one number, as EAGAIN and EWOULDBLOCK do on Linux; a row for each
    // would fail here.
    EXPECT_TRUE(numbers.insert(row.number).second) << "listed twice";
    EXPECT_EQ(row.en, std::strerror(row.number));
    EXPECT_FALSE(row.ru.empty());
    EXPECT_FALSE(row.uk.empty());
    EXPECT_NE(row.ru, row.en);
    EXPECT_NE(row.uk, row.en);
    EXPECT_NE(row.uk, row.ru);
  }
  for (const int common : {EPERM, ENOENT, EACCES, EEXIST, ENOTDIR, EISDIR, ENOSPC, EROFS, ELOOP, ENAMETOOLONG,
                           ENOTEMPTY, ECONNREFUSED, ETIMEDOUT, ENOMEM, EBUSY}) {
    EXPECT_TRUE(numbers.contains(common)) << common;
  }
}

TEST(OsErrorTable, TextsComeInTheInterfaceLanguageWithTheNumber) {
  struct Case {
    const char* language;
    int number;
    std::string text;
  };
  // A language without texts, here "de", gets the Russian ones. Number 4000 has no row, so it gets
  // the general text of its language, still followed by the number.
  const Case cases[] = {
      {"ru", ENOENT, "Нет такого файла или папки (os error 2)"},
      {"uk", ENOENT, "Немає такого файлу або папки (os error 2)"},
      {"en", ENOENT, "No such file or directory (os error 2)"},
      {"ru", EACCES, "Отказано в доступе (os error 13)"},
      {"uk", EACCES, "Відмовлено в доступі (os error 13)"},
      {"en", EACCES, "Permission denied (os error 13)"},
      {"de", EISDIR, "Это папка (os error 21)"},
      {"ru", 4000, "Неизвестная ошибка системы (os error 4000)"},
      {"uk", 4000, "Невідома помилка системи (os error 4000)"},
      {"en", 4000, "Unknown error 4000 (os error 4000)"},
  };
  for (const Case& c : cases) {
    InLanguage language(c.language);
    EXPECT_EQ(os_error_text(c.number), c.text) << c.language;
    EXPECT_EQ(os_error_text(std::error_code(c.number, std::generic_category())), c.text) << c.language;
  }
  // The language passed in wins over the process's, which is Russian again now that the loop's
  // guards are gone.
  EXPECT_EQ(os_error_text(ENOTDIR, UiLanguage::uk), "Це не папка (os error 20)");
  // A library's own category keeps its own words.
  const auto library_code = std::make_error_code(std::future_errc::no_state);
  // The expected text is built from the code's own message, since that wording belongs to the
  // standard library in use.
  EXPECT_EQ(os_error_text(library_code),
            library_code.message() + " (os error " + std::to_string(library_code.value()) + ")");
}

TEST(JsonErrorText, ThePlaceWhereTheTextStopsBeingJsonWithoutTheLibrarysTag) {
  struct Case {
    const char* language;
    std::string_view input;
    std::string text;
  };
  const Case cases[] = {
      {"ru", "сцена", "Неверный JSON в строке 1, столбце 1"},
      {"ru", "{\"a\":1,\n  \"b\" 2}", "Неверный JSON в строке 2, столбце 7"},
      {"ru", "{\"a\":", "JSON оборван в строке 1, столбце 6"},
      {"uk", "[1,", "JSON обірвано у рядку 1, стовпці 4"},
      {"uk", "x", "Неправильний JSON у рядку 1, стовпці 1"},
      {"en", "{}}", "Invalid JSON at line 1, column 3"},
      {"en", "", "JSON cut short at line 1, column 1"},
  };
  for (const Case& c : cases) {
    InLanguage language(c.language);
    const auto parsed = parse_json(c.input);
    ASSERT_FALSE(parsed) << c.input;
    EXPECT_EQ(parsed.error(), c.text) << c.input;
  }
  EXPECT_EQ(json_error_text("no position given"), "Неверный JSON");
}

TEST(ExceptionText, ALibrarysExceptionBecomesItsReason) {
  nlohmann::json number = 5;
  std::string type_error;
  try {
    type_error = number.get<std::string>();
  } catch (const nlohmann::json::exception& error) {
    EXPECT_EQ(exception_text(error), "ошибка в данных JSON");
  }
  // Still empty because get throws on a number before anything is assigned.
  EXPECT_TRUE(type_error.empty());
  const std::filesystem::filesystem_error missing("boom", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(exception_text(missing), "Нет такого файла или папки (os error 2)");
  EXPECT_EQ(exception_text(std::bad_alloc()), "Недостаточно памяти (os error 12)");
  EXPECT_EQ(exception_text(std::runtime_error("broken")), "внутренняя ошибка");
  // Declared only here so that the checks above run in Russian. In both languages the exception's
  // own "broken" stays out of the text.
  InLanguage english("en");
  EXPECT_EQ(exception_text(std::runtime_error("broken")), "internal error");
}

}  // namespace
}  // namespace norvala::util
