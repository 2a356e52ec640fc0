// A POST body as the dashboard's routes read it: JSON, in which a missing
// member or one that is not a string reads as "", and strings are trimmed.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_text.h"

namespace pw {

class RequestBody {
 public:
  // The error carries the JSON parser's message.
  static Result<RequestBody> parse(std::string_view text);

  std::string text(std::string_view key) const;
  const Json& value() const { return value_; }

 private:
  explicit RequestBody(Json value) : value_(std::move(value)) {}
  Json value_;
};

}  // namespace pw
