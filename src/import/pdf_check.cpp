#include "import/pdf_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/text.h"
#include "import/content_check.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "sourcing/fetch_chain.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDot = "\xC2\xB7";  // "·"

std::string preview_of(const std::string& head) {
  std::string out;
  for (unsigned char c : head.substr(0, 80)) {
    if (c >= 32 && c <= 126)
      out.push_back(static_cast<char>(c));
    else
      out += kDot;
  }
  return out;
}

// The step a bad datasheet is blamed on: the source of the latest delivery.
// A name that is no vendor step (the wiki, the maker under any spelling, an
// unknown name) is blamed on the manufacturer.
std::optional<Source> delivering_step(const fs::path& chip_dir) {
  auto chain = read_chain(chip_dir);
  if (!chain) return std::nullopt;
  for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
    if (!outcome_delivered(it->outcome)) continue;
    return parse_fetch_source(it->source).value_or(Source::Manufacturer);
  }
  return std::nullopt;
}

}  // namespace

std::string preview_prefix(const std::string& preview, std::size_t max_chars) {
  std::size_t chars = 0, i = 0;
  while (i < preview.size() && chars < max_chars) {
    unsigned char c = static_cast<unsigned char>(preview[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return preview.substr(0, std::min(i, preview.size()));
}

Result<PdfSweep> sweep_pdfs(const fs::path& root, const std::optional<std::string>& only, bool repair,
                            std::uint64_t now) {
  // An unreadable root and a missing one alike: nothing to sweep.
  auto listed = path_exists(root) ? list_chip_dirs(root) : Result<std::vector<ChipDirEntry>>(Error(""));
  if (!listed) return Error(fmt::format("library does not exist at {}", root.string()));

  PdfSweep sweep;
  for (const auto& [mpn, dir] : *listed) {
    if (only && mpn != *only) continue;
    fs::path pdf = dir / chip_file::pdf(mpn);
    std::error_code ec;
    if (!fs::is_regular_file(pdf, ec)) {
      ++sweep.without_pdf;
      continue;
    }
    ++sweep.present;
    auto head = read_file_head(pdf, 80);
    if (!head) continue;  // neither real nor bogus when it cannot be read
    if (looks_like_pdf(*head)) {
      ++sweep.real;
      continue;
    }
    auto size = fs::file_size(pdf, ec);
    BogusPdf bogus{mpn, ec ? 0 : static_cast<std::uint64_t>(size), preview_of(*head)};
    if (repair) {
      fs::remove(pdf, ec);
      if (auto step = delivering_step(dir))
        (void)append_chain_entry(dir, mpn, *step, "html_masquerade",
                                 fmt::format("PDF was actually HTML — first 80 bytes: {}",
                                             preview_prefix(bogus.preview, 60)),
                                 now);
    }
    sweep.bogus.push_back(std::move(bogus));
  }
  return sweep;
}

}  // namespace pw
