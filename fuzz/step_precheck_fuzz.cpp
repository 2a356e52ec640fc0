// The STEP pre-check: any text, fed whole and in uneven pieces, must give the
// same answer, never crash and never report nesting past the bound as passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "builtin/render/step_precheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::uint64_t kBound = 16;
  pw::render::StepTextScanner whole(kBound);
  pw::Status a = whole.feed(text);
  if (a) a = whole.finish();
  pw::render::StepTextScanner pieces(kBound);
  pw::Status b = pw::success();
  std::size_t step = size == 0 ? 1 : 1 + data[0] % 13;
  for (std::size_t at = 0; at < size && b; at += step) b = pieces.feed(text.substr(at, step));
  if (b) b = pieces.finish();
  if (a.ok() != b.ok()) std::abort();
  if (a.ok() && whole.deepest() > kBound) std::abort();
  return 0;
}
