// Real files for tests, made on the fly: zip bundles, multi-page PDFs and
// the small CAD texts the content checks look at.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pw::test {

// A zip archive (stored, uncompressed) holding these (name, content) members.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members);

// One member of a hand-made, possibly hostile, zip archive.
struct ZipEntry {
  std::string name;
  std::string content;         // for a link: its target
  unsigned unix_mode = 0;      // e.g. 0120777 for a symbolic link; 0: none recorded
  bool deflate = false;        // compressed with deflate instead of stored
  long long declared_size = -1;  // the uncompressed size the listing claims; -1: the true one
  int same_record_as = -1;     // >= 0: no record of its own, its listing entry points at that member's
};
std::string make_zip_entries(const std::vector<ZipEntry>& members);

// A valid PDF with `pages` pages; `first_page_text` is printed on page 1 and
// a pin table on page 2 (when there is one).
std::string make_pdf(int pages, const std::string& first_page_text = "Demo datasheet");

// Minimal but recognisable content of each CAD kind.
std::string step_text();
std::string kicad_sym_text(const std::string& name = "DEMO");
std::string kicad_mod_text(const std::string& name = "DEMO");
// An HTML denial page of the kind CDNs answer to scripted downloads.
std::string html_denial_page();

}  // namespace pw::test
