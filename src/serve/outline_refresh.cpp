/*
 * Re-renders the chip's outline, then draws its symbol picture only when the KiCad symbol file
 * exists.
 */
#include "serve/outline_refresh.h"

#include "library/chip_layout.h"
#include "tools/sibling_tools.h"

namespace pw {

void outline_refresh(const ProcessRunner& run, const std::filesystem::path& chip_dir, const std::string& mpn) {
  (void)run(tools::glyphcast_rerender_outline(mpn));
  // With an error_code, a failed check counts as no symbol instead of throwing.
  std::error_code ec;
  const auto symbol = chip_dir / chip_file::kicad_sym(mpn);
  if (std::filesystem::is_regular_file(symbol, ec)) (void)run(tools::symbol_render(symbol, chip_dir / chip_file::symbol_svg(mpn)));
}

}  // namespace pw
