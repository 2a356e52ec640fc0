// STEP models written by Open CASCADE, read back, meshed and drawn.
#include <gtest/gtest.h>

#include <cairo.h>

#include "core/file_io.h"
#include "builtin/render/chip_thumbnails.h"
#include "builtin/render/mesh_png.h"
#include "builtin/render/step_mesh.h"
#include "support/step_fixtures.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

// Each case writes blocks to a STEP file, meshes it back, and checks the bounds' extents and the
// up axis inferred from them. The turned case swaps the 3 and 4 extents, and the y-up case moves
// the 4 mm extent onto z.
TEST(StepMesh, BoundsAndUpAxisOfRealGeometry) {
  TempDir tmp;
  struct Case {
    std::string name;
    std::vector<Block> blocks;
    Placement placement;
    double sx, sy, sz;
    std::string up;
  };
  const std::vector<Case> cases = {
      {"dfn", dfn_blocks(), {}, 3, 4, 0.85, "z"},
      {"dfn turned", dfn_blocks(), {90, 0, 0, 0, 1}, 4, 3, 0.85, "z"},
      {"dfn offset", dfn_blocks(), {0, 0, 5, 0, 1}, 3, 4, 0.85, "z"},
      // Taller than it is deep, but standing on the board: still z.
      {"connector", connector_blocks(), {}, 10, 3, 12, "z"},
      {"dfn drawn y-up", dfn_blocks(), {0, -90, 0, 0, 1}, 3, 0.85, 4, "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = tmp / (c.name + ".step");
    write_step_blocks(file, c.blocks, c.placement);
    auto mesh = render::read_step_mesh(file);
    ASSERT_TRUE(mesh) << mesh.error().message();
    // A single box needs twelve triangles, two per face, so more than twelve shows more than one
    // box's faces came through.
    EXPECT_GT(mesh->triangles.size(), 12u);
    auto size = mesh->bounds.size();
    EXPECT_NEAR(size.x, c.sx, 0.01);
    EXPECT_NEAR(size.y, c.sy, 0.01);
    EXPECT_NEAR(size.z, c.sz, 0.01);
    EXPECT_EQ(render::inferred_up_axis(mesh->bounds), c.up);
  }
  // A minimum x of 3.5 with width 3 spans 3.5 to 6.5, which puts the body's centre at x 5.
  if (auto offset = render::read_step_mesh(tmp / "dfn offset.step"))
    EXPECT_NEAR(offset->bounds.min.x, 3.5, 0.01);
}

// A header with an empty DATA section, an HTML page and a path that does not exist must each come
// back as an error.
TEST(StepMesh, UnreadableFilesAreErrorsNotCrashes) {
  TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "fake.step", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"));
  ASSERT_TRUE(write_file_atomic(tmp / "html.step", "<html>denied</html>"));
  EXPECT_FALSE(render::read_step_mesh(tmp / "fake.step"));
  EXPECT_FALSE(render::read_step_mesh(tmp / "html.step"));
  EXPECT_FALSE(render::read_step_mesh(tmp / "missing.step"));
}

// The colour of one pixel of a PNG, read back through cairo.
std::array<int, 3> pixel(const fs::path& png, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // Rows may be padded, so row y starts at y times the stride in bytes, and each pixel is one
  // 32-bit word.
  auto px = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x];
  cairo_surface_destroy(s);
  // Cairo's 32-bit formats keep red in bits 16–23, green in 8–15 and blue in 0–7 of the native
  // word, and the alpha byte is dropped here.
  return {int(px >> 16 & 0xff), int(px >> 8 & 0xff), int(px & 0xff)};
}

// With info.json naming xdown, one 3d-only run must write the iso view in default, yup and xdown
// orientations, each at two sizes, and report a single line.
TEST(StepThumbnails, ChipViewsAreDrawnWithTheModelsColours) {
  TempDir tmp;
  fs::path dir = tmp / "DFN8";
  fs::create_directories(dir);
  write_step_blocks(dir / "DFN8.step", dfn_blocks());
  ASSERT_TRUE(write_file_atomic(dir / "info.json", R"({"chosen_up_axis": "xdown"})"));
  render::ThumbnailRequest only_3d;
  only_3d.symbol = only_3d.footprint = false;
  auto run = render::render_chip_thumbnails(dir, "DFN8", only_3d);
  ASSERT_FALSE(run.failed) << run.lines.front();
  ASSERT_EQ(run.lines.size(), 1u);
  // rfind from position 0 matches only at the start, so this checks the line's prefix.
  EXPECT_EQ(run.lines[0].rfind("OK: 3d → DFN8-3d-iso.png", 0), 0u) << run.lines[0];
  for (const char* f : {"DFN8-3d-iso.png", "DFN8-3d-iso-lg.png", "DFN8-3d-iso-yup.png", "DFN8-3d-iso-yup-lg.png",
                        "DFN8-3d-iso-xdown.png", "DFN8-3d-iso-xdown-lg.png"}) {
    auto bytes = read_file(dir / f);
    ASSERT_TRUE(bytes) << f;
    // A PNG file begins with byte 0x89 followed by PNG, so bytes 1 to 3 must read PNG.
    EXPECT_EQ(bytes->substr(1, 3), "PNG");
    EXPECT_GT(bytes->size(), 2000u) << f;
  }
  // The dark body fills the middle; the corner is the light background.
  auto middle = pixel(dir / "DFN8-3d-iso.png", 160, 120);
  auto corner = pixel(dir / "DFN8-3d-iso.png", 2, 2);
  // Channel sums range from 0 to 765, so below 300 counts as dark and above 600 as light.
  EXPECT_LT(middle[0] + middle[1] + middle[2], 300);
  EXPECT_GT(corner[0] + corner[1] + corner[2], 600);
  auto thumbs = read_json_value(dir / "DFN8-thumbs.json");
  ASSERT_TRUE(thumbs);
  // The record keeps the axis inferred from the mesh bounds, z for this body as in the first
  // StepMesh case.
  EXPECT_EQ((*thumbs)["thumbnails"]["threeD"]["inferredSourceUpAxis"], "z");

  // A second run finds everything up to date; the pending marker forces a redraw.
  run = render::render_chip_thumbnails(dir, "DFN8", only_3d);
  EXPECT_EQ(run.lines[0].rfind("SKIP: 3d", 0), 0u);
  ASSERT_TRUE(write_file_atomic(dir / ".thumb-pending", ""));
  run = render::render_chip_thumbnails(dir, "DFN8", only_3d);
  EXPECT_EQ(run.lines[0].rfind("OK: 3d", 0), 0u);
  // The redraw consumes the pending marker.
  EXPECT_FALSE(fs::exists(dir / ".thumb-pending"));
}

// The symbol is valid, the footprint text stops inside an open pad list, and the STEP file is
// HTML. The run gives one line per kind in sym, fp, 3d order, and only the failed kinds are
// recorded in .thumb-errors.json.
TEST(StepThumbnails, FailuresAreReportedPerKindAndKeptForTheCard) {
  TempDir tmp;
  fs::path dir = tmp / "BAD";
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_atomic(dir / "BAD.kicad_sym", dfn_symbol("BAD")));
  ASSERT_TRUE(write_file_atomic(dir / "BAD.kicad_mod", "(footprint \"x\" (pad \"1\""));
  ASSERT_TRUE(write_file_atomic(dir / "BAD.step", "<html>denied</html>"));
  // A default request draws every kind, so all three are attempted.
  auto run = render::render_chip_thumbnails(dir, "BAD", {});
  EXPECT_TRUE(run.failed);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0], "OK: sym → BAD-symbol.svg");
  EXPECT_EQ(run.lines[1].rfind("ERROR: fp ", 0), 0u);
  EXPECT_NE(run.lines[1].find("line 1"), std::string::npos) << run.lines[1];
  EXPECT_EQ(run.lines[2].rfind("ERROR: 3d ", 0), 0u);
  auto errors = read_json_value(dir / ".thumb-errors.json");
  ASSERT_TRUE(errors);
  EXPECT_TRUE(errors->contains("fp"));
  EXPECT_TRUE(errors->contains("3d"));
  EXPECT_FALSE(errors->contains("sym"));
}

}  // namespace
}  // namespace pw::test
