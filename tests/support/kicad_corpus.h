// The symbols and footprints of Debian's KiCad libraries: real files nobody
// here wrote, for the tests and benchmarks that need a real chip.
#pragma once

#include <filesystem>
#include <string>

namespace pw::test {

inline const std::filesystem::path kKicadSymbols = "/usr/share/kicad/symbols";
inline const std::filesystem::path kKicadFootprints = "/usr/share/kicad/footprints";

// One symbol of a library (`Amplifier_Operational`, `LM2904`) as a library
// file of its own. Throws when the library has no such symbol.
std::string corpus_symbol(const std::string& library, const std::string& name);

// A footprint's file as it stands (`Package_SO`, `SOIC-8_3.9x4.9mm_P1.27mm`).
std::string corpus_footprint(const std::string& library, const std::string& name);

}  // namespace pw::test
