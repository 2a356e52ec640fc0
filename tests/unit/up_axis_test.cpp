// The up-axis words: every spelling names one orientation, and the
// orientation route stores only its own twelve words.
#include "builtin/render/up_axis.h"

#include <gtest/gtest.h>

namespace pw::test {
namespace {

TEST(UpAxis, EverySpellingNamesOneOrientation) {
  const std::pair<const char*, const char*> cases[] = {
      {"z", "z"},        {"ZUP", "z"},      {" +z ", "z"},     {"y", "y"},         {"yup", "y"},
      {"+Y", "y"},       {"x", "xup"},      {"xup", "xup"},    {"+x", "xup"},      {"-x", "xdown"},
      {"XDown", "xdown"}, {"-y", "ydown"},  {"ydown", "ydown"}, {"-z", "zdown"},   {"zdown", "zdown"},
  };
  for (const auto& [spelling, axis] : cases) EXPECT_EQ(canonical_up_axis(spelling), axis) << spelling;
  for (const char* unknown : {"", "up", "w", "+-z", "z up"}) EXPECT_EQ(canonical_up_axis(unknown), std::nullopt) << unknown;
}

TEST(UpAxis, TheRouteStoresItsTwelveWordsExactly) {
  for (const char* word : {"x", "y", "z", "-x", "-y", "-z", "xup", "yup", "zup", "xdown", "ydown", "zdown"})
    EXPECT_TRUE(is_settable_up_axis(word)) << word;
  for (const char* word : {"+z", "Z", "up", " z", ""}) EXPECT_FALSE(is_settable_up_axis(word)) << word;
  // Each orientation has a render of its own.
  for (const UpAxis& a : up_axes()) EXPECT_EQ(canonical_up_axis(a.axis), a.axis);
}

}  // namespace
}  // namespace pw::test
