/*
 * Draws test datasheets as PDF with cairo: each page gets a header, text lines, tables laid out at
 * given column positions with a rule under their headings, text after the tables and a page
 * number. filler_text supplies repeating prose, and datasheet_with_table builds a standard page
 * list around one pin table for write_datasheet_pdf to draw.
 */
#include "support/datasheet_pdfs.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <stdexcept>

namespace pw::test {

namespace {

// All in PDF points: a US Letter page of 612 by 792, a 54 point margin, 13 points between lines
// and a 9 point font.
constexpr double kWidth = 612, kHeight = 792, kMargin = 54, kLine = 13, kFont = 9;

void show(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

}  // namespace

std::vector<std::string> filler_text(int lines, int seed) {
  static const std::vector<std::string> kProse = {
      "The device operates from a single supply over the full industrial temperature range.",
      "Typical characteristics are measured at 25 degrees with a 10 kOhm load unless noted.",
      "Layout guidelines: keep the decoupling capacitor close to the supply terminal.",
      "The output stage drives capacitive loads up to 200 pF without oscillation.",
      "Electrostatic discharge protection is provided on every terminal of the package.",
      "Refer to the application section for a typical circuit and component values.",
      "Thermal information is given for the packages listed in the ordering table.",
      "Specifications are subject to change without notice; check the latest revision.",
  };
  std::vector<std::string> out;
  // Cycles through the eight sentences starting at seed, so three lines with seed 7 are sentences
  // 7, 0 and 1.
  for (int i = 0; i < lines; ++i) out.push_back(kProse[(i + seed) % kProse.size()]);
  return out;
}

void write_datasheet_pdf(const fs::path& file, const std::vector<PdfPageSpec>& pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFont);
  cairo_set_line_width(cr, 0.6);
  int number = 0;
  for (const auto& page : pages) {
    ++number;
    double y = kMargin;
    // The document number follows the page number, so page 1 reads SLOS101.
    show(cr, kMargin, y, "ACME ANALOG  |  SLOS" + std::to_string(100 + number) + "  |  REVISED 2026");
    y += 2 * kLine;
    // y is advanced before each line is drawn, so the first text line sits one line below the gap
    // after the header.
    for (const auto& line : page.text) show(cr, kMargin, y += kLine, line);
    for (const auto& table : page.tables) {
      y += 1.5 * kLine;
      if (!table.caption.empty()) show(cr, kMargin, y += kLine, table.caption);
      y += 0.5 * kLine;
      for (const auto& heading : table.headings) {
        y += kLine;
        // Cells beyond the number of column positions in x are dropped, here and in the rows.
        for (std::size_t c = 0; c < heading.size() && c < table.x.size(); ++c)
          if (!heading[c].empty()) show(cr, table.x[c], y, heading[c]);
      }
      cairo_move_to(cr, kMargin, y + 4);
      cairo_line_to(cr, kWidth - kMargin, y + 4);
      cairo_stroke(cr);
      for (std::size_t r = 0; r < table.rows.size(); ++r) {
        y += kLine * 1.3;
        for (std::size_t c = 0; c < table.rows[r].size() && c < table.x.size(); ++c) {
          const std::string& cell = table.rows[r][c];
          if (cell.empty()) continue;
          show(cr, table.x[c], y, cell);
          // An overlined cell gets a stroke just above the font's height over its baseline, as
          // wide as the text's advance.
          if (table.overlined.count({r, c})) {
            cairo_text_extents_t ext;
            cairo_text_extents(cr, cell.c_str(), &ext);
            cairo_move_to(cr, table.x[c], y - kFont - 0.5);
            cairo_line_to(cr, table.x[c] + ext.x_advance, y - kFont - 0.5);
            cairo_stroke(cr);
          }
        }
      }
    }
    y += 1.5 * kLine;
    for (const auto& line : page.text_after) show(cr, kMargin, y += kLine, line);
    show(cr, kWidth / 2 - 10, kHeight - kMargin / 2, std::to_string(number));
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // The surface is finished before its status is read, so errors in writing the file show up in
  // that status.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo could not write " + file.string());
}

std::vector<PdfPageSpec> datasheet_with_table(const PdfTableBlock& table, int pages) {
  std::vector<PdfPageSpec> out;
  out.push_back({{"LM358x Dual Operational Amplifiers", "1 Features", "Wide supply range 3 V to 36 V"}, {}, filler_text(6)});
  PdfPageSpec pins;
  pins.text = {"5 Pin Configuration and Functions", "The pinout of each package is shown below."};
  pins.tables = {table};
  pins.text_after = filler_text(4, 3);
  out.push_back(pins);
  // Pages after the title and pin pages are filler; a count of 2 or less still gives those two
  // pages, and 4 gives two filler pages.
  for (int p = 2; p < pages; ++p) out.push_back({filler_text(30, p), {}, {}});
  return out;
}

}  // namespace pw::test
