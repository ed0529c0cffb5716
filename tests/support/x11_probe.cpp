/*
 * Starts the test client and reads its JSON lines until "ready", collecting the word boxes and the
 * block box on the way. The layout is fixed once the constructor returns, and rows() regroups the
 * stored words.
 */
#include "support/x11_probe.hpp"

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace norvala::testing {
ProbeBox probe_box(const nlohmann::json& line) {
  return {line.at("x").get<int>(), line.at("y").get<int>(), line.at("w").get<int>(), line.at("h").get<int>()};
}

X11Probe::X11Probe(const X11Desktop& desktop, bool dense) {
  std::vector<std::string> argv{NORVALA_SUPPORT_BINARY_DIR "/x11-probe"};
  if (dense) argv.push_back("--dense");
  m_child = std::make_unique<SpawnedChild>(
      SpawnedChild::Options{.argv = argv, .environment = desktop.environment(), .output = true});
  // Each line may take up to 20 seconds, and lines of other kinds are skipped.
  while (true) {
    auto line = m_child->read_line(std::chrono::seconds(20));
    if (!line) throw std::runtime_error("x11-probe did not get ready on " + desktop.display());
    const auto entry = nlohmann::json::parse(*line);
    const auto kind = entry.at("kind").get<std::string>();
    if (kind == "ready") break;
    if (kind == "word") m_words.push_back({entry.at("row").get<int>(), entry.at("text").get<std::string>(), probe_box(entry)});
    if (kind == "block") m_block = probe_box(entry);
  }
}

// The reported row number is the index, so a first word in row 2 creates three rows and leaves 0
// and 1 empty until their words come.
std::vector<std::vector<ProbeWord>> X11Probe::rows() const {
  std::vector<std::vector<ProbeWord>> rows;
  for (const auto& word : m_words) {
    if (static_cast<std::size_t>(word.row) >= rows.size()) rows.resize(static_cast<std::size_t>(word.row) + 1);
    rows[static_cast<std::size_t>(word.row)].push_back(word);
  }
  return rows;
}

}  // namespace norvala::testing
