// STEP models and KiCad files of small made-up parts, built by the tests
// themselves: a DFN-like package with pads (3 × 4 mm body, 8 pads and an
// exposed pad) and a tall 5-pin through-hole connector. The STEP files are
// written by Open CASCADE, so the reader meets real STEP geometry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pw::test {

namespace fs = std::filesystem;

struct Block {
  double x0, y0, z0, x1, y1, z1;  // millimetres, model axes (z up)
  double r = 0.5, g = 0.5, b = 0.5;
};

// How the written model is moved away from the part's own placement.
struct Placement {
  double rotate_z_degrees = 0;
  double rotate_x_degrees = 0;  // 90: the model stands on its y axis
  double offset_x = 0, offset_y = 0;
  double scale = 1;
};

void write_step_blocks(const fs::path& file, const std::vector<Block>& blocks, const Placement& placement = {});

std::vector<Block> dfn_blocks();        // body 3 × 4 × 0.85 mm, pads under its long sides
std::vector<Block> connector_blocks();  // body 10 × 3 × 8 mm on 5 pins

// The matching KiCad files. `pad_numbers` renumbers the DFN's pads (index 0
// is the pad at pin 1's place); "-" drops the pad.
std::string dfn_footprint(const std::vector<std::string>& pad_numbers = {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
std::string dfn_symbol(const std::string& name, int pins = 9, bool extra_graphic = false);
std::string connector_footprint();
std::string connector_symbol(const std::string& name);

}  // namespace pw::test
