#include "import/pdf_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/text.h"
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

// The step a bad datasheet is blamed on: the source of the latest success.
std::optional<Source> delivering_step(const fs::path& chip_dir) {
  auto chain = read_chain(chip_dir);
  if (!chain) return std::nullopt;
  for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
    const std::string& outcome = it->outcome;
    if (outcome != "OK" && !contains(outcome, "OK") && outcome != "lcsc_last_resort") continue;
    const std::string& s = it->source;
    if (s == "cse" || s == "cse_ul") return Source::CseUl;
    if (s == "lcsc") return Source::Lcsc;
    if (s == "arrow") return Source::Arrow;
    if (s == "mouser") return Source::Mouser;
    if (s == "digikey") return Source::DigiKey;
    if (s == "snapmagic") return Source::SnapMagic;
    return Source::Manufacturer;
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
  auto listing = list_directory(root);
  if (!listing) return Error(fmt::format("library does not exist at {}", root.string()));
  std::vector<std::string> chips;
  for (const auto& e : *listing)
    if (e.is_directory && is_valid_utf8(e.name) && (!only || e.name == *only)) chips.push_back(e.name);
  std::sort(chips.begin(), chips.end());

  PdfSweep sweep;
  for (const auto& mpn : chips) {
    fs::path dir = root / mpn;
    fs::path pdf = dir / (mpn + ".pdf");
    std::error_code ec;
    if (!fs::is_regular_file(pdf, ec)) {
      ++sweep.without_pdf;
      continue;
    }
    ++sweep.present;
    auto head = read_file_head(pdf, 80);
    if (!head) continue;  // neither real nor bogus when it cannot be read
    if (head->size() >= 5 && head->compare(0, 5, "%PDF-") == 0) {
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
