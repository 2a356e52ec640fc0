// The S-expression text of KiCad's library files: nested lists of atoms and
// quoted strings. One reader serves symbols and footprints; the models pick
// what they know out of the tree and pass over everything else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/input_limits.h"

namespace pw::kicad {

struct Node {
  bool is_list = false;
  bool quoted = false;  // an atom written as "…"
  int line = 0;         // 1-based line where the node starts
  std::string text;     // an atom's text (unescaped when quoted)
  std::vector<Node> items;

  // The head atom of a list ("pad" for `(pad "1" smd …)`), else "".
  std::string_view head() const;
  // The first child list whose head is `name`.
  const Node* child(std::string_view name) const;
  std::vector<const Node*> children(std::string_view name) const;
  // Item `i` as text / number; nullopt when missing or not an atom (or not a number).
  std::optional<std::string> text_at(std::size_t i) const;
  std::optional<double> number_at(std::size_t i) const;
  double number_or(std::size_t i, double fallback) const;
  // A bare atom among the items (`hide` in `(pin … hide)`), or `(name yes)`.
  bool has_flag(std::string_view name) const;
};

// Parses the whole text as one top-level list. An error names the line where
// the text stops making sense ("line 12: unterminated string").
Result<Node> parse_sexpr(std::string_view text);

// Refuses a file over limits.kicad_max_bytes, naming the setting.
Status check_kicad_file_size(const std::filesystem::path& file, const InputLimits& limits);

// The whole text of a KiCad file within the limits of this process's settings.
Result<std::string> read_kicad_file(const std::filesystem::path& file);

// A number as KiCad writes it ("1.27", "-0", "1e-3"). Infinities, NaN and
// magnitudes no drawing uses (beyond kMaxKicadNumber) are not numbers here:
// every reader of the value takes its fallback instead.
inline constexpr double kMaxKicadNumber = 1e7;
std::optional<double> parse_number(std::string_view text);

}  // namespace pw::kicad
