/*
 * Parses a POST body once; string members are read trimmed.
 */
#include "serve/request_body.h"

#include "core/text.h"

namespace pw {

Result<RequestBody> RequestBody::parse(std::string_view text) {
  std::string message;
  auto value = parse_json(text, &message);
  if (!value) return Error(message);
  return RequestBody(std::move(*value));
}

std::string RequestBody::text(std::string_view key) const {
  // A missing or non-string member gives a null pointer here and reads as "".
  const std::string* s = json_string(value_, key);
  return s ? std::string(trim(*s)) : std::string();
}

}  // namespace pw
