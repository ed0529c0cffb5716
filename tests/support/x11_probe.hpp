#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/spawned_child.hpp"
#include "support/x11_desktop.hpp"

namespace norvala::testing {

// A box in screen pixels.
struct ProbeBox {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The box of a line the test client wrote ({"x", "y", "w", "h"}).
ProbeBox probe_box(const nlohmann::json& line);

struct ProbeWord {
  int row = 0;
  std::string text;
  // The ink of the word.
  ProbeBox box;
};

// The test X client (x11-probe) running on a desktop, with the layout it reported. Started in
// the constructor, which returns once the window is drawn; stopped by its pid when this goes away.
class X11Probe {
 public:
  // `dense`: the screen full of small text, no layout reported.
  explicit X11Probe(const X11Desktop& desktop, bool dense = false);

  const std::vector<ProbeWord>& words() const { return m_words; }
  // The words of each row, top to bottom.
  std::vector<std::vector<ProbeWord>> rows() const;
  const ProbeBox& block() const { return m_block; }
  // The block's colour.
  static constexpr int block_rgb[3] = {173, 216, 230};

 private:
  std::unique_ptr<SpawnedChild> m_child;
  std::vector<ProbeWord> m_words;
  ProbeBox m_block;
};

}  // namespace norvala::testing
