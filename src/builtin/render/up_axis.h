// The up-axis words of a chip's 3D model: the orientations it can be rendered
// in, every spelling each one goes by, and the words the orientation route
// accepts. The dashboard page receives this table and keeps no copy.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/json_text.h"

namespace pw {

struct UpAxis {
  std::string_view axis;        // the orientation's own word: "z", "y", "xup", "xdown", "ydown", "zdown"
  std::string_view name;        // for people: "Z up"
  std::string_view thumb_kind;  // its render under /thumb/<MPN>/
  std::string_view view;        // its picture's word in the file name (`chip_file::iso_view_png`), "" for Z up
  std::span<const std::string_view> spellings;  // lower-case, the axis word among them
};

// In the order the page offers them.
std::span<const UpAxis> up_axes();

// The row of an orientation's own word; nullptr for any other word.
const UpAxis* find_up_axis(std::string_view axis);

// The orientation a spelling names (trimmed, any letter case); nullopt when
// it names none.
std::optional<std::string_view> canonical_up_axis(std::string_view spelling);

// The words POST /api/orientation stores, exactly as written.
bool is_settable_up_axis(std::string_view word);

// {"axes": [{"axis", "name", "thumb_kind", "spellings"}...], "default": "z"}
OrderedJson up_axes_json();

}  // namespace pw
