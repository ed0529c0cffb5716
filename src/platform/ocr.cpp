#include "platform/ocr.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text_bands.hpp"

namespace norvala::platform {
namespace {

constexpr std::string_view no_language_data =
    "OCR недоступен: установите языковые данные tesseract (tesseract-ocr-rus и tesseract-ocr-eng)";
constexpr std::string_view not_an_image = "OCR: файл не является изображением";
constexpr std::string_view not_recognised = "OCR: не удалось распознать изображение";
// A screen is read in up to this many bands at once, one engine and one thread each; more would
// cost memory (an engine holds both languages) for little gain on a screen's worth of lines.
constexpr int most_bands = 4;
// Engines kept warm between calls: enough for one call's bands. More concurrent calls make
// engines that go away after use.
constexpr std::size_t warm_engines = most_bands;

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when it loads, before main; without a
// limit its loops would spread every band's engine over every core. A limit set by the caller is
// kept and counted; none means one thread per engine, asked of the runtime in the thread that
// runs the engine (newer runtimes keep the setting per thread).
bool engine_threads_preset() { return omp_get_thread_limit() != INT_MAX; }

int engine_threads() { return engine_threads_preset() ? omp_get_thread_limit() : 1; }

void keep_engine_to_engine_threads() {
  if (!engine_threads_preset()) omp_set_max_active_levels(0);
}

Result<Engine> make_engine() {
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's own messages (missing data files included) would land on standard error; the
  // caller gets our text instead.
  const std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
  // Latin first: with Cyrillic first, English words come out in look-alike Cyrillic letters.
  if (engine->Init(nullptr, "eng+rus", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    return fail(std::string(no_language_data));
  }
  // The automatic layout keeps a row of words with wide gaps (a menu, a toolbar) as one line, while
  // side-by-side windows stay apart; a single block would run their rows together, and sparse
  // text would break every row into single words.
  engine->SetPageSegMode(tesseract::PSM_AUTO);
  // Tesseract's own inversion (a doubtful line read again inverted) stays on: it is what reads light
  // text on a dark theme, and costs little on a light screen.
  return engine;
}

class EnginePool {
 public:
  Result<Engine> take() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_idle.empty()) {
        Engine engine = std::move(m_idle.back());
        m_idle.pop_back();
        return engine;
      }
    }
    return make_engine();
  }

  void give_back(Engine engine) {
    engine->Clear();
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < warm_engines) m_idle.push_back(std::move(engine));
  }

 private:
  std::mutex m_mutex;
  std::vector<Engine> m_idle;
};

EnginePool& engine_pool() {
  static EnginePool pool;
  return pool;
}

// The cores this process may run on (taskset included), so bands never outnumber them.
int usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

struct PixDestroyer {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

Result<std::unique_ptr<Pix, PixDestroyer>> decode(std::string_view bytes) {
  // Leptonica reports a file it cannot read on standard error as well; the caller gets our text.
  static std::once_flag quiet;
  std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });
  Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size());
  if (pix == nullptr) return fail(std::string(not_an_image));
  return std::unique_ptr<Pix, PixDestroyer>(pix);
}

void extend(OcrLine& line, const OcrBox& word) {
  if (line.words.empty()) {
    line.x = word.x;
    line.y = word.y;
    line.w = word.w;
    line.h = word.h;
    line.t = word.t;
  } else {
    const int right = std::max(line.x + line.w, word.x + word.w);
    const int bottom = std::max(line.y + line.h, word.y + word.h);
    line.x = std::min(line.x, word.x);
    line.y = std::min(line.y, word.y);
    line.w = right - line.x;
    line.h = bottom - line.y;
    line.t += ' ';
    line.t += word.t;
  }
  line.words.push_back(word);
}

std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& engine) {
  std::vector<OcrLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (!it) return lines;
  constexpr auto word_level = tesseract::RIL_WORD;
  OcrLine line;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !line.words.empty()) {
      lines.push_back(std::move(line));
      line = {};
    }
    if (it->Empty(word_level)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(word_level));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || text[0] == '\0' || !it->BoundingBox(word_level, &left, &top, &right, &bottom)) continue;
    extend(line, OcrBox{text.get(), left, top, right - left, bottom - top});
  } while (it->Next(word_level));
  if (!line.words.empty()) lines.push_back(std::move(line));
  std::stable_sort(lines.begin(), lines.end(), [](const OcrLine& a, const OcrLine& b) { return a.y < b.y; });
  return lines;
}

void shift_down(std::vector<OcrLine>& lines, int offset) {
  for (auto& line : lines) {
    line.y += offset;
    for (auto& word : line.words) word.y += offset;
  }
}

// The lines of rows [band.top, band.top + band.height) of the image, in the image's pixels.
Result<std::vector<OcrLine>> recognize_band(Pix* image, TextBand band) {
  std::unique_ptr<Pix, PixDestroyer> owned_part;
  Pix* part = image;
  if (band.top != 0 || band.height != static_cast<int>(pixGetHeight(image))) {
    Box* rows = boxCreate(0, band.top, static_cast<l_int32>(pixGetWidth(image)), band.height);
    owned_part.reset(pixClipRectangle(image, rows, nullptr));
    boxDestroy(&rows);
    if (!owned_part) return fail(std::string(not_recognised));
    part = owned_part.get();
  }
  auto engine = NORVALA_TRY(engine_pool().take());
  keep_engine_to_engine_threads();
  engine->SetImage(part);
  const bool recognised = engine->Recognize(nullptr) == 0;
  auto lines = recognised ? read_lines(*engine) : std::vector<OcrLine>{};
  engine_pool().give_back(std::move(engine));
  if (!recognised) return fail(std::string(not_recognised));
  shift_down(lines, band.top);
  return lines;
}

}  // namespace

Result<std::vector<OcrLine>> recognize_text(std::string_view image_bytes) {
  auto pix = decode(image_bytes);
  if (!pix) return fail(std::move(pix.error()));
  // An engine works through a page's lines one after another on one thread: a screen full of
  // text is cut between its lines and the bands are read side by side.
  // Every band's engine may itself run the limit's worth of threads: together they stay within
  // the cores.
  const int bands_that_fit = std::max(1, usable_cores() / engine_threads());
  const auto bands = text_bands(pix->get(), std::min(most_bands, bands_that_fit));
  std::vector<Result<std::vector<OcrLine>>> read(bands.size());
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < bands.size(); ++i) {
      helpers.emplace_back([&read, &bands, &pix, i] { read[i] = recognize_band(pix->get(), bands[i]); });
    }
    read[0] = recognize_band(pix->get(), bands[0]);
  }
  // Bands lie one below the other, so their lines in band order stay top to bottom.
  std::vector<OcrLine> lines;
  for (auto& band_lines : read) {
    if (!band_lines) return fail(std::move(band_lines.error()));
    std::move(band_lines->begin(), band_lines->end(), std::back_inserter(lines));
  }
  return lines;
}

}  // namespace norvala::platform
