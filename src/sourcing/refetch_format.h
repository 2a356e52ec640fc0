// The kinds of file `refetch` can be asked for: the word on its command line
// (and in the dashboard's request), the words a person reads, and the
// downloads it waits for.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pw {

struct RefetchFormat {
  std::string_view slug;           // "kicad_sym"
  std::string_view label;          // "KiCad symbol"
  std::string_view download_glob;  // what lands in Downloads: a bundle, a model, a PDF
};

inline constexpr std::array<RefetchFormat, 6> kRefetchFormats = {{
    {"kicad_sym", "KiCad symbol", "*.zip"},
    {"kicad_mod", "KiCad footprint", "*.zip"},
    {"eagle", "EAGLE library", "*.zip"},
    {"step", "STEP model", "*.step"},
    {"pdf", "datasheet PDF", "*.pdf"},
    {"all", "every CAD file", "*.zip"},
}};

// The row of a format word, exact spelling only; nullptr for any other word.
const RefetchFormat* find_refetch_format(std::string_view slug);

// "kicad_sym, kicad_mod, eagle, step, pdf, all": for help texts and errors.
std::string refetch_format_list();

}  // namespace pw
