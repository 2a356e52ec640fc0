// The chip's file names, spelled in one place: the per-origin copies read
// back from a listing, and the 3D views the renderer writes and the
// dashboard serves.
#include "library/chip_layout.h"

#include <gtest/gtest.h>

#include "builtin/render/chip_thumbnails.h"
#include "builtin/render/up_axis.h"
#include "serve/chip_files.h"

namespace pw {
namespace {

TEST(ChipLayout, VariantsAreReadBackFromTheirNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"ABC.snapmagic.kicad_sym", "snapmagic"}, {"ABC.kicad_sym", std::nullopt},  {"ABC..kicad_sym", std::nullopt},
      {"ABC.a.b.kicad_sym", std::nullopt},      {"ABCD.x.kicad_sym", std::nullopt}, {"ABC.x.kicad_mod", std::nullopt},
      {"ABC.xkicad_sym", std::nullopt},         {"AB.x.kicad_sym", std::nullopt},  {"ABC.x.kicad_sym.bak", std::nullopt},
  };
  for (const auto& [name, variant] : cases) EXPECT_EQ(chip_file::variant_of(name, "ABC", "kicad_sym"), variant) << name;
  EXPECT_EQ(chip_file::variant_of(chip_file::variant_file("LM358.A", "ul", "kicad_mod"), "LM358.A", "kicad_mod"), "ul");
}

// Every view the renderer draws is a file the dashboard serves under the
// orientation's picture name.
TEST(ChipLayout, RenderedViewsAreTheServedViews) {
  EXPECT_EQ(chip_file::iso_png("ABC"), "ABC-3d-iso.png");
  EXPECT_EQ(chip_file::iso_view_png("ABC", "yup", true), "ABC-3d-iso-yup-lg.png");
  for (const char* chosen : {"", "z", "y", "x", "-x", "ydown", "-Z", "junk"}) {
    auto views = render::chip_view_files("ABC", chosen);
    ASSERT_GE(views.size(), 4u) << chosen;
    for (const auto& view : views) {
      bool served = false;
      for (const UpAxis& axis : up_axes())
        for (const char* size : {"", "-lg"})
          if (auto file = thumb_file("ABC", std::string(axis.thumb_kind) + size); file && file->file == view.file)
            served = true;
      EXPECT_TRUE(served) << chosen << ": " << view.file;
    }
  }
  EXPECT_EQ(render::chip_view_files("ABC", "-x").size(), 6u);
  EXPECT_EQ(render::chip_view_files("ABC", "-x")[4].file, "ABC-3d-iso-xdown.png");
  EXPECT_EQ(render::chip_view_files("ABC", "-x")[4].up, "xdown");
  EXPECT_EQ(render::chip_view_files("ABC", "y").size(), 4u);
}

}  // namespace
}  // namespace pw
