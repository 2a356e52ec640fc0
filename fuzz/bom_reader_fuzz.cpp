// The BOM reader of `plan --bom`: any text, with and without a named column.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/library_root.h"
#include "projects/bom_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& column : {std::optional<std::string>(), std::optional<std::string>("MPN")}) {
    auto bom = pw::read_bom(text, column);
    if (!bom) continue;
    // Entries failing the library's MPN check are reported, never planned.
    for (const auto& mpn : bom->mpns)
      if (!pw::is_valid_mpn(mpn)) __builtin_trap();
  }
  return 0;
}
