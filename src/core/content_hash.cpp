#include "core/content_hash.h"

#include <fmt/format.h>

namespace pw {

std::string content_tag(std::string_view body) {
  // 64 bits make a collision between two states of one library practically
  // impossible.
  return fmt::format("\"{:016x}-{:x}\"", content_hash(body), body.size());
}

}  // namespace pw
