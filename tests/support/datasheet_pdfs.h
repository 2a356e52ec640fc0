// Datasheet-like PDFs written by the tests with cairo: pages of running text
// and pin tables laid out the way makers lay them out (headings over the
// columns, a group row above, one number column per package, overlined
// names, tables that go on over the next page). The text is real PDF text,
// so the reader meets what poppler gives for a real datasheet.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pw::test {

namespace fs = std::filesystem;

struct PdfTableBlock {
  std::string caption;                               // "Table 5-1. Pin Functions"
  std::vector<double> x;                             // left edge of each column, points
  std::vector<std::vector<std::string>> headings;    // heading rows, one text per column ("" none)
  std::vector<std::vector<std::string>> rows;
  std::set<std::pair<std::size_t, std::size_t>> overlined;  // (row, column) drawn with a bar over the text
};

struct PdfPageSpec {
  std::vector<std::string> text;  // paragraph lines above the table
  std::vector<PdfTableBlock> tables;
  std::vector<std::string> text_after;  // paragraph lines below
};

void write_datasheet_pdf(const fs::path& file, const std::vector<PdfPageSpec>& pages);

// A few lines of ordinary datasheet prose (no pin table words).
std::vector<std::string> filler_text(int lines, int seed = 0);

// A datasheet of `pages` pages: a cover, the "Pin Configuration and
// Functions" page holding `table` on page 2, and prose on the rest.
std::vector<PdfPageSpec> datasheet_with_table(const PdfTableBlock& table, int pages = 5);

}  // namespace pw::test
