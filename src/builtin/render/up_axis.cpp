/*
 * A fixed table of six orientations drives every lookup here. find_up_axis matches only an
 * orientation's own word. canonical_up_axis trims and lower-cases a spelling and returns the first
 * row whose spellings contain it. up_axes_json exports the rows in table order, with the first row
 * as the default.
 */
#include "builtin/render/up_axis.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.h"

namespace pw {

namespace {

// Renderers write "+z"-style words into the thumbnail record; the
// orientation route takes the others.
constexpr std::array<std::string_view, 3> kZ = {"z", "zup", "+z"};
constexpr std::array<std::string_view, 3> kY = {"y", "yup", "+y"};
constexpr std::array<std::string_view, 3> kXUp = {"xup", "x", "+x"};
constexpr std::array<std::string_view, 2> kXDown = {"xdown", "-x"};
constexpr std::array<std::string_view, 2> kYDown = {"ydown", "-y"};
constexpr std::array<std::string_view, 2> kZDown = {"zdown", "-z"};

// No spelling appears in two rows, so canonical_up_axis has at most one match: "x" names "xup"
// while "-x" names "xdown". The view field is not part of the JSON export.
constexpr std::array<UpAxis, 6> kAxes = {{
    {"z", "Z up", "chip3d", "", kZ},
    {"y", "Y up", "chip3d-yup", "yup", kY},
    {"xup", "X up", "chip3d-xup", "xup", kXUp},
    {"xdown", "X down", "chip3d-xdown", "xdown", kXDown},
    {"ydown", "Y down", "chip3d-ydown", "ydown", kYDown},
    {"zdown", "Z down", "chip3d-zdown", "zdown", kZDown},
}};

// These words are matched exactly as written, with no trimming or case folding: "Z" or " z" are
// refused here even though canonical_up_axis accepts them.
constexpr std::array<std::string_view, 12> kSettable = {"x",   "y",   "z",   "-x",    "-y",    "-z",
                                                        "xup", "yup", "zup", "xdown", "ydown", "zdown"};

}  // namespace

std::span<const UpAxis> up_axes() { return kAxes; }

const UpAxis* find_up_axis(std::string_view axis) {
  for (const UpAxis& a : kAxes)
    if (a.axis == axis) return &a;
  return nullptr;
}

std::optional<std::string_view> canonical_up_axis(std::string_view spelling) {
  const std::string word = ascii_lower(trim(spelling));
  for (const UpAxis& a : kAxes)
    if (std::find(a.spellings.begin(), a.spellings.end(), word) != a.spellings.end()) return a.axis;
  return std::nullopt;
}

bool is_settable_up_axis(std::string_view word) {
  return std::find(kSettable.begin(), kSettable.end(), word) != kSettable.end();
}

OrderedJson up_axes_json() {
  OrderedJson axes = OrderedJson::array();
  for (const UpAxis& a : kAxes) {
    OrderedJson entry;
    entry["axis"] = a.axis;
    entry["name"] = a.name;
    entry["thumb_kind"] = a.thumb_kind;
    OrderedJson spellings = OrderedJson::array();
    for (std::string_view s : a.spellings) spellings.push_back(s);
    entry["spellings"] = std::move(spellings);
    axes.push_back(std::move(entry));
  }
  OrderedJson out;
  out["axes"] = std::move(axes);
  out["default"] = kAxes.front().axis;
  return out;
}

}  // namespace pw
