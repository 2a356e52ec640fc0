// What the client is said to accept once brotli is taken out.
#include "serve/response_encoding.h"

#include <gtest/gtest.h>

namespace pw::test {
namespace {

TEST(ResponseEncoding, BrotliIsTakenOutAndTheRestKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"gzip, deflate, br", "gzip, deflate"},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", "gzip;q=0.8, *;q=0.1"},
      {" BR , gzip", "gzip"},
      {"br", ""},
      {"identity", "identity"},
      {"gzip,,deflate", "gzip, deflate"},
      {"", ""},
  };
  for (const auto& [sent, kept] : cases) EXPECT_EQ(accept_encoding_without_brotli(sent), kept) << sent;
}

}  // namespace
}  // namespace pw::test
