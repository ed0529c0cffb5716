#include "platform/ocr.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

Result<Engine> make_engine(const char* language) {
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's own messages (missing data files included) would land on standard error; the
  // caller gets our text instead.
  const std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
  if (engine->Init(nullptr, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    return fail(std::string(no_language_data));
  }
  // Tesseract's own inversion (a doubtful line read again inverted) stays on: it is what reads a line
  // whose colours run the other way from most of the screen.
  return engine;
}

// A page is read with English alone, and only its doubtful lines again with Russian: one model
// per word, so a word never mixes look-alike letters of both alphabets, and an English screen
// costs one model's reading.
struct Engines {
  Engine english;
  Engine russian;

  void clear() {
    english->Clear();
    russian->Clear();
  }
};

Result<Engines> make_engines() {
  auto english = NORVALA_TRY(make_engine("eng"));
  auto russian = NORVALA_TRY(make_engine("rus"));
  // The automatic layout keeps a row of words with wide gaps (a menu, a toolbar) as one line, while
  // side-by-side windows stay apart; a single block would run their rows together, and sparse
  // text would break every row into single words.
  english->SetPageSegMode(tesseract::PSM_AUTO);
  russian->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  return Engines{std::move(english), std::move(russian)};
}

class EnginePool {
 public:
  Result<Engines> take() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_idle.empty()) {
        Engines engines = std::move(m_idle.back());
        m_idle.pop_back();
        return engines;
      }
    }
    return make_engines();
  }

  void give_back(Engines engines) {
    engines.clear();
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < warm_engines) m_idle.push_back(std::move(engines));
  }

 private:
  std::mutex m_mutex;
  std::vector<Engines> m_idle;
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

// The engine reads dark text on a light background at once, and anything else only when a line's
// first reading is doubtful and its negative reads better. A screen that is mostly dark (a dark
// theme) is read as its negative, so that its lines are read once instead of twice. A picture
// whose brightness cannot be told is read as it is: the engine's own retry still reads it.
std::unique_ptr<Pix, PixDestroyer> mostly_light(std::unique_ptr<Pix, PixDestroyer> pix) {
  const std::unique_ptr<Pix, PixDestroyer> grey(pixConvertTo8(pix.get(), 0));
  l_float32 middle = 0;
  if (!grey || pixGetRankValueMasked(grey.get(), nullptr, 0, 0, 2, 0.5, &middle, nullptr) != 0 || middle >= 128) {
    return pix;
  }
  std::unique_ptr<Pix, PixDestroyer> colours(pixGetColormap(pix.get()) != nullptr
                                                 ? pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC)
                                                 : pixClone(pix.get()));
  if (!colours) return pix;
  std::unique_ptr<Pix, PixDestroyer> negative(pixInvert(nullptr, colours.get()));
  if (!negative) return pix;
  // The inversion flips every bit of a pixel, its opacity included.
  if (pixGetDepth(negative.get()) == 32 && pixGetSpp(negative.get()) == 4) {
    pixCopyRGBComponent(negative.get(), colours.get(), L_ALPHA_CHANNEL);
  }
  return negative;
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

struct ReadWord {
  OcrBox box;
  float confidence = 0;
};

using ReadLine = std::vector<ReadWord>;

bool blank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (std::isspace(static_cast<unsigned char>(*text)) == 0) return false;
  }
  return true;
}

// A block of the page as the engine laid it out: its left and right edges and its lines.
struct ReadBlock {
  int left = 0;
  int right = 0;
  std::vector<ReadLine> lines;
};

// What the engine read, in its order: block by block, each block's lines top to bottom. Words of
// nothing but spaces are no words, a line without words is no line, a block without lines no block.
std::vector<ReadBlock> read_blocks(tesseract::TessBaseAPI& engine) {
  std::vector<ReadBlock> blocks;
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (!it) return blocks;
  constexpr auto word_level = tesseract::RIL_WORD;
  ReadLine line;
  const auto end_line = [&] {
    if (!line.empty()) blocks.back().lines.push_back(std::move(line));
    line = {};
  };
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) end_line();
    if (it->IsAtBeginningOf(tesseract::RIL_BLOCK) || blocks.empty()) {
      int left = 0, top = 0, right = 0, bottom = 0;
      it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom);
      blocks.push_back({left, right, {}});
    }
    if (it->Empty(word_level)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(word_level));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || blank(text.get()) || !it->BoundingBox(word_level, &left, &top, &right, &bottom)) continue;
    line.push_back({OcrBox{text.get(), left, top, right - left, bottom - top}, it->Confidence(word_level)});
  } while (it->Next(word_level));
  if (!blocks.empty()) end_line();
  std::erase_if(blocks, [](const ReadBlock& block) { return block.lines.empty(); });
  return blocks;
}

// Below this confidence (0 to 100) an English word may be Russian, and its line is read again.
constexpr float english_sure = 80;

bool doubtful(const ReadLine& line) {
  return std::ranges::any_of(line, [](const ReadWord& word) { return word.confidence < english_sure; });
}

float mean_confidence(std::span<const ReadWord> words) {
  float sum = 0;
  for (const auto& word : words) sum += word.confidence;
  return words.empty() ? 0 : sum / static_cast<float>(words.size());
}

// The Russian words of a line's re-reading that stand where an English word stood (their middles
// within its box): they replace it when Russian reads them surer than English read it.
ReadLine choose_per_word(const ReadLine& english, const ReadLine& russian) {
  ReadLine chosen;
  for (const auto& word : english) {
    std::vector<ReadWord> there;
    for (const auto& other : russian) {
      const int middle = other.box.x + other.box.w / 2;
      if (middle >= word.box.x && middle < word.box.x + word.box.w) there.push_back(other);
    }
    if (!there.empty() && mean_confidence(there) > word.confidence)
      std::ranges::move(there, std::back_inserter(chosen));
    else
      chosen.push_back(word);
  }
  return chosen;
}

// A line cut out of the part, with a little room around its words (the model reads a line better
// with some background around it), and where it goes in a picture of such lines.
struct Strip {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int stacked_top = 0;
};

Strip strip_of(const ReadLine& line, int width, int height) {
  OcrLine box;
  for (const auto& word : line) extend(box, word.box);
  const int room = std::max(2, box.h / 4);
  const int left = std::max(0, box.x - room), top = std::max(0, box.y - room);
  return {left, top, std::min(width, box.x + box.w + room) - left, std::min(height, box.y + box.h + room) - top, 0};
}

// Lines of one background colour, stacked a line's height of that background apart into one
// picture and read by the Russian model as one block: a block's lines cost the model less than
// the same lines read one rectangle at a time. Each line's words come back in the part's pixels.
void reread_stacked(tesseract::TessBaseAPI& russian, Pix* part, l_uint32 background, std::vector<Strip> strips,
                    const std::vector<std::size_t>& line_of_strip, std::vector<ReadLine>& read) {
  int stacked_height = 0;
  for (auto& strip : strips) {
    stacked_height += strip.height;
    strip.stacked_top = stacked_height;
    stacked_height += strip.height;
  }
  stacked_height += strips.back().height;
  std::unique_ptr<Pix, PixDestroyer> stacked(pixCreate(pixGetWidth(part), stacked_height, pixGetDepth(part)));
  if (!stacked) return;
  pixSetAllArbitrary(stacked.get(), background);
  for (const auto& strip : strips) {
    pixRasterop(stacked.get(), strip.left, strip.stacked_top, strip.width, strip.height, PIX_SRC, part, strip.left, strip.top);
  }
  russian.SetImage(stacked.get());
  if (russian.Recognize(nullptr) != 0) return;
  for (auto& block : read_blocks(russian)) {
    for (auto& words : block.lines) {
      for (auto& word : words) {
        const int middle = word.box.y + word.box.h / 2;
        const auto strip = std::ranges::find_if(
            strips, [&](const Strip& s) { return middle >= s.stacked_top && middle < s.stacked_top + s.height; });
        if (strip == strips.end()) continue;
        word.box.y += strip->top - strip->stacked_top;
        read[line_of_strip[static_cast<std::size_t>(strip - strips.begin())]].push_back(std::move(word));
      }
    }
  }
}

// The doubtful lines again, read by the Russian model alone, in the part's pixels. Lines are
// stacked by the colour just outside their words, so a dark panel's lines never sit on a light
// window's background.
std::vector<ReadLine> reread_in_russian(tesseract::TessBaseAPI& russian, Pix* part, const std::vector<const ReadLine*>& lines) {
  const int width = static_cast<int>(pixGetWidth(part)), height = static_cast<int>(pixGetHeight(part));
  struct Stack {
    l_uint32 background = 0;
    std::vector<Strip> strips;
    std::vector<std::size_t> lines;
  };
  std::vector<Stack> stacks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Strip strip = strip_of(*lines[i], width, height);
    l_uint32 background = 0;
    pixGetPixel(part, strip.left, strip.top, &background);
    auto stack = std::ranges::find(stacks, background, &Stack::background);
    if (stack == stacks.end()) stack = stacks.insert(stacks.end(), Stack{background, {}, {}});
    stack->strips.push_back(strip);
    stack->lines.push_back(i);
  }
  std::vector<ReadLine> read(lines.size());
  for (auto& stack : stacks) reread_stacked(russian, part, stack.background, std::move(stack.strips), stack.lines, read);
  return read;
}

OcrLine to_line(const ReadLine& words, int offset) {
  OcrLine line;
  for (auto word : words) {
    word.box.y += offset;
    extend(line, word.box);
  }
  return line;
}

// A block's lines in the image's pixels.
struct LineBlock {
  int left = 0;
  int right = 0;
  std::vector<OcrLine> lines;
};

// The blocks of rows [band.top, band.top + band.height) of the image, in the image's pixels.
Result<std::vector<LineBlock>> recognize_band(Pix* image, TextBand band) {
  std::unique_ptr<Pix, PixDestroyer> owned_part;
  Pix* part = image;
  if (band.top != 0 || band.height != static_cast<int>(pixGetHeight(image))) {
    Box* rows = boxCreate(0, band.top, static_cast<l_int32>(pixGetWidth(image)), band.height);
    owned_part.reset(pixClipRectangle(image, rows, nullptr));
    boxDestroy(&rows);
    if (!owned_part) return fail(std::string(not_recognised));
    part = owned_part.get();
  }
  auto engines = NORVALA_TRY(engine_pool().take());
  keep_engine_to_engine_threads();
  engines.english->SetImage(part);
  const bool recognised = engines.english->Recognize(nullptr) == 0;
  std::vector<LineBlock> blocks;
  if (recognised) {
    auto read = read_blocks(*engines.english);
    std::vector<const ReadLine*> doubtful_lines;
    for (const auto& block : read) {
      for (const auto& line : block.lines) {
        if (doubtful(line)) doubtful_lines.push_back(&line);
      }
    }
    const auto russian = reread_in_russian(*engines.russian, part, doubtful_lines);
    std::size_t next_russian = 0;
    for (auto& block : read) {
      LineBlock& lines = blocks.emplace_back(LineBlock{block.left, block.right, {}});
      for (auto& line : block.lines) {
        if (doubtful(line)) line = choose_per_word(line, russian[next_russian++]);
        lines.lines.push_back(to_line(line, band.top));
      }
    }
  }
  engine_pool().give_back(std::move(engines));
  if (!recognised) return fail(std::string(not_recognised));
  return blocks;
}

// A column of the page: blocks one below the other that share most of their width, so that a page
// cut into bands reads column by column as one engine reads it whole.
struct Column {
  int left = 0;
  int right = 0;
  std::vector<OcrLine> lines;
};

bool continues(const Column& column, const LineBlock& block) {
  const int shared = std::min(column.right, block.right) - std::max(column.left, block.left);
  return 2 * shared > std::min(column.right - column.left, block.right - block.left);
}

std::vector<OcrLine> in_reading_order(std::vector<std::vector<LineBlock>> bands) {
  std::vector<Column> columns;
  for (auto& band : bands) {
    // A band's own blocks keep the engine's order: one joins only the column of the block just
    // before it, or any column of the bands above.
    const std::size_t first_of_band = columns.size();
    std::optional<std::size_t> previous;
    for (auto& block : band) {
      std::optional<std::size_t> into;
      if (previous && continues(columns[*previous], block)) {
        into = previous;
      } else {
        for (std::size_t c = 0; c < first_of_band && !into; ++c) {
          if (continues(columns[c], block)) into = c;
        }
      }
      if (!into) {
        into = columns.size();
        columns.emplace_back();
      }
      Column& column = columns[*into];
      std::ranges::move(block.lines, std::back_inserter(column.lines));
      column.left = block.left;
      column.right = block.right;
      previous = into;
    }
  }
  std::vector<OcrLine> lines;
  for (auto& column : columns) std::ranges::move(column.lines, std::back_inserter(lines));
  return lines;
}

}  // namespace

Result<std::vector<OcrLine>> recognize_text(std::string_view image_bytes) {
  auto decoded = decode(image_bytes);
  if (!decoded) return fail(std::move(decoded.error()));
  auto pix = mostly_light(std::move(*decoded));
  // An engine works through a page's lines one after another on one thread: a screen full of
  // text is cut between its lines and the bands are read side by side.
  // Every band's engine may itself run the limit's worth of threads: together they stay within
  // the cores.
  const int bands_that_fit = std::max(1, usable_cores() / engine_threads());
  const auto bands = text_bands(pix.get(), std::min(most_bands, bands_that_fit));
  std::vector<Result<std::vector<LineBlock>>> read(bands.size());
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < bands.size(); ++i) {
      helpers.emplace_back([&read, &bands, &pix, i] { read[i] = recognize_band(pix.get(), bands[i]); });
    }
    read[0] = recognize_band(pix.get(), bands[0]);
  }
  std::vector<std::vector<LineBlock>> blocks;
  for (auto& band_blocks : read) {
    if (!band_blocks) return fail(std::move(band_blocks.error()));
    blocks.push_back(std::move(*band_blocks));
  }
  return in_reading_order(std::move(blocks));
}

}  // namespace norvala::platform
