// The chip files the dashboard hands out: assets by name, thumbnails by
// kind, and the content type of each. A request names a file inside one chip
// directory; nothing outside it may ever be read, whatever the request holds
// (".." parts, absolute names, encoded forms, symbolic links that point out).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

// The content type of a chip file from its extension (the text after the
// last "." of its last path component, lower-cased; a name whose only "." is
// its first character has none).
std::string asset_content_type(std::string_view file_name);

struct ThumbFile {
  std::string file;          // name inside the chip directory
  std::string content_type;
};

// The thumbnail of a kind word ("symbol", "footprint.altium", "chip3d-yup-lg",
// …); nullopt for any other kind.
std::optional<ThumbFile> thumb_file(const std::string& mpn, std::string_view kind);

// The regular file `relative` of the chip directory <root>/<mpn>, when it
// exists and, symbolic links resolved, lies inside that directory, which in
// turn lies inside the resolved library root. The MPN
// must be a valid chip name, and neither part may hold "..", a NUL byte, or
// (for `relative`) start with "/".
std::optional<std::filesystem::path> file_inside_chip(const std::filesystem::path& root, std::string_view mpn,
                                                      std::string_view relative);

}  // namespace pw
