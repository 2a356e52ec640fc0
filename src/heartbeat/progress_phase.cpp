#include "heartbeat/progress_phase.h"

#include <initializer_list>

#include "core/text.h"

namespace pw {

std::optional<unsigned> progress_phase(std::string_view stage) {
  std::string s = ascii_lower(stage);
  // Tried top to bottom: "not found" is phase 2, and "importing" is phase 5
  // although it also starts like "imported".
  static const std::initializer_list<std::string_view> kRows[] = {
      {"queued", "starting"},
      {"probing", "navigating", "trying", "falling to", "driving"},
      {"found", "identified"},
      {"downloading", "fetching", "polling downloads"},
      {"pulling", "from desktop"},
      {"importing"},
      {"imported", "complete", "done"},
  };
  unsigned phase = 0;
  for (const auto& row : kRows) {
    if (contains_any(s, row)) return phase;
    ++phase;
  }
  return std::nullopt;
}

std::string_view phase_name(unsigned phase) {
  static constexpr std::string_view kNames[] = {"queued",    "probing",   "found",   "downloading",
                                                "pulling",   "importing", "imported"};
  return phase < 7 ? kNames[phase] : "?";
}

}  // namespace pw
