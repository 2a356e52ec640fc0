// What the thumbnail renderer reports, read from the lines it prints. It
// writes "OK: sym → …" for each picture drawn and "ERROR: …" for each that
// failed; everything else it prints is progress and ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

struct RenderError {
  std::string kind;  // "symbol", "footprint", "chip3d", "render" or "setup"
  std::string message;
  bool operator==(const RenderError&) const = default;
};

// The outcome of rendering one chip's thumbnails (never stored).
struct RenderResult {
  std::string mpn;
  std::vector<std::string> generated;  // kind words, sorted, no duplicates
  std::vector<std::string> skipped;    // pictures already up to date
  std::vector<RenderError> errors;
};

// The line without terminal escape sequences (ESC "[" up to and including
// the first byte in 0x40–0x7E).
std::string strip_terminal_escapes(std::string_view line);

// Adds what the renderer's standard output and error (in that order) report
// to `result`; `generated` is sorted and unique afterwards.
void read_renderer_output(std::string_view out, std::string_view err, RenderResult& result);

// The renderer's exit status as the error text shows it: "Some(<code>)", or
// "None" when it was ended by a signal.
std::string exit_status_text(std::optional<int> exit_code);

// A chip's lines in a thumbnails run: the MPN padded to 24 columns, then
// "+kind", "=kind" and "!kind" items, then one "    ERR kind: message" line
// per error. Every line ends in a newline.
std::string render_result_lines(const RenderResult& result);

}  // namespace pw
