/*
 * Reads the input limits from environment settings, each keeping its built-in default unless it
 * holds a positive whole number that stays within 64 bits once scaled.
 */
#include "core/input_limits.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/text.h"

namespace pw {

std::uint64_t positive_setting(const char* name, std::uint64_t fallback, std::uint64_t unit) {
  auto text = env_text(name);
  if (!text) return fallback;
  std::string_view value = trim(*text);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Refuses an empty value, a sign, trailing text such as "12MB", zero, and any n whose product
  // would overflow: with a unit of 1 MB, n may be at most 2^44 - 1.
  if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > UINT64_MAX / unit) return fallback;
  return n * unit;
}

// Shifting by 20 divides by 1048576 and drops the remainder: 1572864 bytes prints as "1 MB".
std::string megabytes(std::uint64_t bytes) { return fmt::format("{} MB", bytes >> 20); }

InputLimits InputLimits::from_environment() {
  constexpr std::uint64_t MB = 1ull << 20;
  InputLimits l;
  l.step_max_bytes = positive_setting("PARTWELL_STEP_MAX_MB", l.step_max_bytes, MB);
  l.step_max_nesting = positive_setting("PARTWELL_STEP_MAX_NESTING", l.step_max_nesting);
  l.step_cpu_seconds = positive_setting("PARTWELL_STEP_CPU_SECONDS", l.step_cpu_seconds);
  l.step_memory_bytes = positive_setting("PARTWELL_STEP_MEMORY_MB", l.step_memory_bytes, MB);
  l.kicad_max_bytes = positive_setting("PARTWELL_KICAD_MAX_MB", l.kicad_max_bytes, MB);
  l.bom_max_bytes = positive_setting("PARTWELL_BOM_MAX_MB", l.bom_max_bytes, MB);
  l.bom_max_mpns = positive_setting("PARTWELL_BOM_MAX_MPNS", l.bom_max_mpns);
  return l;
}

}  // namespace pw
