// The dashboard page (its document, modules, background feed and style
// sheet) and the tool map, compiled into the program from ui/: every file
// there, found by its path below ui/ ("app.js", "page/cards.js").
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace pw::ui {

struct File {
  std::string_view path;
  std::string_view content;
};

// Every file, in order of path.
std::span<const File> files();

// The file at `path`, or nullopt when ui/ has none there.
std::optional<std::string_view> file(std::string_view path);

}  // namespace pw::ui
