#include "library/chip_status.h"

#include <algorithm>

#include "core/text.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

ChipStatus status_of_dir(const fs::path& dir, const std::string& file_stem, std::string mpn) {
  ChipStatus s;
  s.mpn = std::move(mpn);
  s.step = present(dir / (file_stem + ".step"));
  s.kicad_mod = present(dir / (file_stem + ".kicad_mod"));
  s.kicad_sym = present(dir / (file_stem + ".kicad_sym"));
  s.pdf = present(dir / (file_stem + ".pdf"));
  return s;
}

}  // namespace

ChipStatus chip_status(const fs::path& root, const std::string& mpn) { return status_of_dir(root / mpn, mpn, mpn); }

Result<std::vector<ChipStatus>> list_chips(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return std::vector<ChipStatus>{};
  std::vector<ChipStatus> chips;
  fs::directory_iterator it(root, ec);
  if (ec) return Error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error(ec.message());
    // Links are not followed: a chip is a real directory in the root.
    auto type = it->symlink_status(ec).type();
    if (ec) return Error(ec.message());
    if (type != fs::file_type::directory) continue;
    std::string raw = it->path().filename().string();
    chips.push_back(status_of_dir(it->path(), raw, lossy_utf8(raw)));
  }
  if (ec) return Error(ec.message());
  std::stable_sort(chips.begin(), chips.end(), [](const ChipStatus& a, const ChipStatus& b) { return a.mpn < b.mpn; });
  return chips;
}

}  // namespace pw
