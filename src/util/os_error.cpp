/*
 * Turns an errno number into a sentence in Russian, Ukrainian or English, followed by the number
 * itself. The overloads taking a bare number or a std::error_code settle the language or the kind
 * of error first, then hand over to the one that takes both number and language, so errno texts
 * get their shape in one place. That one looks the number up in a constant table and falls back to
 * a general sentence, or to the system's own message in English, when there is no row. Nothing
 * here is changed after compilation, so the calls may come in any order.
 */
#include "util/os_error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace norvala::util {
namespace {

// Each row holds the number, then the Russian, Ukrainian and English texts; a row with two texts
// swapped would answer in the wrong language. The numbers are written as errno macros because
// their values differ between systems: EDEADLK is 35 on Linux and 11 on macOS. std::to_array
// counts the rows, so one can be added without touching a size.
constexpr auto kTable = std::to_array<OsErrorText>({
    {EPERM, "Операция не разрешена", "Операцію не дозволено", "Operation not permitted"},
    {ENOENT, "Нет такого файла или папки", "Немає такого файлу або папки", "No such file or directory"},
    {ESRCH, "Нет такого процесса", "Немає такого процесу", "No such process"},
    {EINTR, "Системный вызов прерван", "Системний виклик перервано", "Interrupted system call"},
    {EIO, "Ошибка ввода-вывода", "Помилка введення-виведення", "Input/output error"},
    {ENXIO, "Нет такого устройства или адреса", "Немає такого пристрою або адреси", "No such device or address"},
    {E2BIG, "Слишком длинный список аргументов", "Задовгий список аргументів", "Argument list too long"},
    {ENOEXEC, "Неверный формат исполняемого файла", "Неправильний формат виконуваного файлу", "Exec format error"},
    {EBADF, "Неверный дескриптор файла", "Неправильний дескриптор файлу", "Bad file descriptor"},
    {ECHILD, "Нет дочерних процессов", "Немає дочірніх процесів", "No child processes"},
    {EAGAIN, "Ресурс временно недоступен", "Ресурс тимчасово недоступний", "Resource temporarily unavailable"},
    {ENOMEM, "Недостаточно памяти", "Недостатньо пам'яті", "Cannot allocate memory"},
    {EACCES, "Отказано в доступе", "Відмовлено в доступі", "Permission denied"},
    {EFAULT, "Неверный адрес", "Неправильна адреса", "Bad address"},
    {EBUSY, "Устройство или ресурс занято", "Пристрій або ресурс зайнятий", "Device or resource busy"},
    {EEXIST, "Файл уже существует", "Файл уже існує", "File exists"},
    {EXDEV, "Перемещение между разными устройствами невозможно", "Переміщення між різними пристроями неможливе",
     "Invalid cross-device link"},
    {ENODEV, "Нет такого устройства", "Немає такого пристрою", "No such device"},
    {ENOTDIR, "Это не папка", "Це не папка", "Not a directory"},
    {EISDIR, "Это папка", "Це папка", "Is a directory"},
    {EINVAL, "Недопустимый аргумент", "Неприпустимий аргумент", "Invalid argument"},
    {ENFILE, "Слишком много открытых файлов в системе", "Забагато відкритих файлів у системі",
     "Too many open files in system"},
    {EMFILE, "Слишком много открытых файлов", "Забагато відкритих файлів", "Too many open files"},
    {ETXTBSY, "Исполняемый файл занят", "Виконуваний файл зайнятий", "Text file busy"},
    {EFBIG, "Файл слишком велик", "Файл завеликий", "File too large"},
    {ENOSPC, "На диске недостаточно места", "На диску недостатньо місця", "No space left on device"},
    {ESPIPE, "Недопустимое перемещение по файлу", "Неприпустиме переміщення у файлі", "Illegal seek"},
    {EROFS, "Файловая система доступна только для чтения", "Файлова система доступна лише для читання",
     "Read-only file system"},
    {EMLINK, "Слишком много ссылок", "Забагато посилань", "Too many links"},
    {EPIPE, "Канал закрыт", "Канал закрито", "Broken pipe"},
    {ERANGE, "Числовой результат вне допустимого диапазона", "Числовий результат поза допустимим діапазоном",
     "Numerical result out of range"},
    {EDEADLK, "Предотвращена взаимная блокировка ресурса", "Відвернено взаємне блокування ресурсу",
     "Resource deadlock avoided"},
    {ENAMETOOLONG, "Слишком длинное имя файла", "Задовге ім'я файлу", "File name too long"},
    {ENOSYS, "Функция не реализована", "Функцію не реалізовано", "Function not implemented"},
    {ENOTEMPTY, "Папка не пуста", "Папка не порожня", "Directory not empty"},
    {ELOOP, "Слишком много уровней символических ссылок", "Забагато рівнів символічних посилань",
     "Too many levels of symbolic links"},
    {ENODATA, "Нет данных", "Немає даних", "No data available"},
    {ETIME, "Время таймера истекло", "Час таймера вичерпано", "Timer expired"},
    {EOVERFLOW, "Значение слишком велико для типа данных", "Значення завелике для типу даних",
     "Value too large for defined data type"},
    {EILSEQ, "Недопустимый или неполный многобайтовый символ", "Неприпустимий або неповний багатобайтовий символ",
     "Invalid or incomplete multibyte or wide character"},
    {EMSGSIZE, "Слишком длинное сообщение", "Задовге повідомлення", "Message too long"},
    {EOPNOTSUPP, "Операция не поддерживается", "Операція не підтримується", "Operation not supported"},
    {EADDRINUSE, "Адрес уже используется", "Адреса вже використовується", "Address already in use"},
    {EADDRNOTAVAIL, "Не удается назначить запрошенный адрес", "Не вдається призначити запитану адресу",
     "Cannot assign requested address"},
    {ENETDOWN, "Сеть не работает", "Мережа не працює", "Network is down"},
    {ENETUNREACH, "Сеть недоступна", "Мережа недоступна", "Network is unreachable"},
    {ECONNABORTED, "Программа разорвала соединение", "Програма розірвала з'єднання",
     "Software caused connection abort"},
    {ECONNRESET, "Соединение сброшено другой стороной", "З'єднання скинуто іншою стороною",
     "Connection reset by peer"},
    {ENOBUFS, "Недостаточно места в буфере", "Недостатньо місця в буфері", "No buffer space available"},
    {ENOTCONN, "Соединение не установлено", "З'єднання не встановлено", "Transport endpoint is not connected"},
    {ETIMEDOUT, "Превышено время ожидания соединения", "Час очікування з'єднання вичерпано",
     "Connection timed out"},
    {ECONNREFUSED, "Соединение отклонено", "З'єднання відхилено", "Connection refused"},
    {EHOSTUNREACH, "Нет маршрута до узла", "Немає маршруту до вузла", "No route to host"},
    {EALREADY, "Операция уже выполняется", "Операція вже виконується", "Operation already in progress"},
    {EINPROGRESS, "Операция выполняется", "Операція виконується", "Operation now in progress"},
    {EDQUOT, "Превышена дисковая квота", "Перевищено дискову квоту", "Disk quota exceeded"},
    {ECANCELED, "Операция отменена", "Операцію скасовано", "Operation canceled"},
});

// Gives the sentence alone, without the number; os_error_text adds that.
std::string system_message(int errnum, UiLanguage language) {
  // A linear search that stops at the first row with the number, so a second row for the same
  // value would never be reached. That matters for names sharing a value: on Linux EWOULDBLOCK
  // equals EAGAIN and is already answered by its row.
  const auto* row = std::ranges::find(kTable, errnum, &OsErrorText::number);
  if (row != kTable.end()) {
    switch (language) {
      case UiLanguage::uk: return std::string(row->uk);
      case UiLanguage::en: return std::string(row->en);
      case UiLanguage::ru: return std::string(row->ru);
    }
  }
  // Reached for a number without a row. Only English can pass the question on to the standard
  // library, whose message is not written in the other two languages; those get a general
  // sentence, and the number added by the caller still tells such errors apart.
  switch (language) {
    case UiLanguage::uk: return "Невідома помилка системи";
    case UiLanguage::en: return std::system_category().message(errnum);
    // Leaves the switch for the return below it, which also gives the function a result for a
    // language value outside the three cases.
    case UiLanguage::ru: break;
  }
  return "Неизвестная ошибка системы";
}

}  // namespace

// The span views the constant table itself, which lives as long as the program, so a caller may
// keep it and has nothing to free.
std::span<const OsErrorText> os_error_table() { return kTable; }

// ENOENT in English, which is 2 on Linux, gives "No such file or directory (os error 2)".
std::string os_error_text(int errnum, UiLanguage language) {
  return fmt::format("{} (os error {})", system_message(errnum, language), errnum);
}

// The interface language is asked for on each call, not remembered here.
std::string os_error_text(int errnum) { return os_error_text(errnum, ui_language()); }

std::string os_error_text(const std::error_code& error) {
  const auto& category = error.category();
  // Only these two categories are looked up, since on POSIX systems both carry errno values.
  // Numbers of other categories overlap with errno: std::io_errc::stream is 1 in libstdc++, and
  // looked up in the table it would read as EPERM, "Operation not permitted".
  if (category == std::system_category() || category == std::generic_category()) return os_error_text(error.value());
  // The category's own message is used as it comes, whatever the interface language, and the
  // number after it is counted in that category.
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace norvala::util
