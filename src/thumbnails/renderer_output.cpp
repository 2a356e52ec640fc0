/*
 * Reads the renderer's captured standard output and error into a RenderResult and formats that
 * result for the run report. Each stream is decoded with lossy_utf8 and split on newlines.
 * Terminal escapes and a trailing carriage return are removed from each line. Only lines starting
 * "OK: " or "ERROR: " are kept: an OK line adds a kind word to generated, and an ERROR line adds a
 * RenderError. After both streams are read, generated is sorted and duplicates are removed.
 */
#include "thumbnails/renderer_output.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"

namespace pw {

namespace {

constexpr char kEsc = '\x1b';

// "sym", "fp" or "3d" followed by a blank, a tab or an arrow.
std::optional<std::string> generated_kind(std::string_view rest) {
  // An OK line whose word runs on without a separator, such as "OK: symbols", adds nothing.
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"sym", "symbol"}, {"fp", "footprint"}, {"3d", "chip3d"}};
  for (auto [word, kind] : kinds) {
    if (!rest.starts_with(word)) continue;
    std::string_view after = rest.substr(word.size());
    if (after.starts_with(" ") || after.starts_with("\t") || after.starts_with("→")) return std::string(kind);
  }
  return std::nullopt;
}

// Unlike OK lines, an error needs no separator after the prefix. Any message that starts with none
// of the three words counts as "render".
std::string error_kind(std::string_view message) {
  if (message.starts_with("sym")) return "symbol";
  if (message.starts_with("fp")) return "footprint";
  if (message.starts_with("3d")) return "chip3d";
  return "render";
}

void read_lines(std::string_view text, RenderResult& result) {
  std::string decoded = lossy_utf8(text);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string line = strip_terminal_escapes(rest.substr(0, end));
    // When find returns npos, the last piece had no newline. It still counts as a line, and rest
    // becomes empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view view = line;
    if (view.starts_with("OK: ")) {
      if (auto kind = generated_kind(view.substr(4))) result.generated.push_back(*kind);
    } else if (view.starts_with("ERROR: ")) {
      std::string message(trim(view.substr(7)));
      result.errors.push_back({error_kind(message), message});
    }
  }
}

}  // namespace

std::string strip_terminal_escapes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    // An ESC that is not followed by '[' is kept as an ordinary byte.
    if (line[i] == kEsc && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && !(static_cast<unsigned char>(line[j]) >= 0x40 && static_cast<unsigned char>(line[j]) <= 0x7E))
        ++j;
      i = j;  // the final byte goes too (or the line ends inside the sequence)
      continue;
    }
    out += line[i];
  }
  return out;
}

void read_renderer_output(std::string_view out, std::string_view err, RenderResult& result) {
  read_lines(out, result);
  read_lines(err, result);
  std::sort(result.generated.begin(), result.generated.end());
  result.generated.erase(std::unique(result.generated.begin(), result.generated.end()), result.generated.end());
}

std::string exit_status_text(std::optional<int> exit_code) {
  // An exit code of 1 prints "Some(1)", and an empty optional prints "None".
  return exit_code ? fmt::format("Some({})", *exit_code) : "None";
}

std::string render_result_lines(const RenderResult& result) {
  std::vector<std::string> items;
  for (const auto& kind : result.generated) items.push_back("+" + kind);
  for (const auto& kind : result.skipped) items.push_back("=" + kind);
  for (const auto& error : result.errors) items.push_back("!" + error.kind);
  // An MPN longer than 24 columns is not cut. It is only followed by the one blank in the format.
  std::string text = fmt::format("  {:<24} {}\n", result.mpn, join(items, " "));
  for (const auto& error : result.errors) text += fmt::format("    ERR {}: {}\n", error.kind, error.message);
  return text;
}

}  // namespace pw
