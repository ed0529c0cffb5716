#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "docs/zip_archive.hpp"

namespace norvala::docs::test {

// A Word package around a main part of the test's own making (no other parts are needed to read it).
inline std::string word_package(std::string_view document_xml) {
  return write_zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", std::string(document_xml)}}).value();
}

inline std::string word_body(std::string_view body) {
  return std::string(R"(<?xml version="1.0"?><w:document xmlns:w="x"><w:body>)") + std::string(body) +
         "</w:body></w:document>";
}

// A PDF drawn by cairo: one page per entry, each line of a page as text from top to bottom; a page
// without lines gets a filled rectangle only (a scan has pictures, no text).
inline std::string drawn_pdf(const std::vector<std::vector<std::string>>& pages) {
  std::string out;
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &out, 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (const auto& lines : pages) {
    if (lines.empty()) {
      cairo_rectangle(cr, 50, 50, 300, 200);
      cairo_fill(cr);
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    double y = 80;
    for (const auto& line : lines) {
      cairo_move_to(cr, 60, y);
      cairo_show_text(cr, line.c_str());
      y += 30;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// cairo's and fontconfig's process-wide font caches, freed once the tests are done, so the leak
// check sees only what the program itself keeps.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

// The archive with the stored CRC-32 of every entry changed, so its data no longer matches.
inline std::string with_broken_crc(std::string archive) {
  const auto patch = [&](std::string_view signature, std::size_t crc_offset) {
    for (auto at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 1))
      archive[at + crc_offset] = static_cast<char>(archive[at + crc_offset] ^ 0x5A);
  };
  patch(std::string_view("PK\x03\x04", 4), 14);
  patch(std::string_view("PK\x01\x02", 4), 16);
  patch(std::string_view("PK\x07\x08", 4), 4);
  return archive;
}

}  // namespace norvala::docs::test
