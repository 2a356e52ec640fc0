// How much of an outside file the readers take on: a file over a limit is
// refused whole with a message naming the setting that changes it, so a
// hostile or absurd input never costs gigabytes or hours. The zip limits live
// with the bundle reader (import/zip_bundle.h).
#pragma once

#include <cstdint>
#include <string>

namespace pw {

struct InputLimits {
  // Real models of large connectors reach tens of MB; the geometry kernel
  // takes some 15 times a file's size in memory.
  std::uint64_t step_max_bytes = 128ull << 20;       // PARTWELL_STEP_MAX_MB
  // Lists in real STEP files nest a handful deep; the kernel's parser
  // recurses on nesting.
  std::uint64_t step_max_nesting = 64;               // PARTWELL_STEP_MAX_NESTING
  // The reader runs in a process of its own held to these: a model at the
  // size limit takes about a minute and 2 GB.
  std::uint64_t step_cpu_seconds = 120;              // PARTWELL_STEP_CPU_SECONDS
  std::uint64_t step_memory_bytes = 4096ull << 20;   // PARTWELL_STEP_MEMORY_MB
  // KiCad libraries of one chip are kilobytes; the largest symbol library
  // Debian ships (a whole FPGA family) is under 10 MB.
  std::uint64_t kicad_max_bytes = 32ull << 20;       // PARTWELL_KICAD_MAX_MB
  // A board's bill of materials is kilobytes and names a few hundred parts;
  // every planned MPN becomes a card and a folder.
  std::uint64_t bom_max_bytes = 16ull << 20;         // PARTWELL_BOM_MAX_MB
  std::uint64_t bom_max_mpns = 10000;                // PARTWELL_BOM_MAX_MPNS

  // The defaults, with each setting that holds a positive whole number applied.
  static InputLimits from_environment();
};

// The setting `name` as a positive whole number times `unit`, or `fallback`
// when it is unset, not such a number, or too large.
std::uint64_t positive_setting(const char* name, std::uint64_t fallback, std::uint64_t unit = 1);

// "12 MB" (whole megabytes, rounded down).
std::string megabytes(std::uint64_t bytes);

}  // namespace pw
