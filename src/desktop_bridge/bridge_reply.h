// Reading desktop replies. Many browser commands wrap their payload as JSON
// text in an `output` member; a field is looked for inside that payload first
// and then at the top level of the reply.
#pragma once

#include <optional>
#include <string_view>

#include "core/json_text.h"

namespace pw {

// The reply's `output` member parsed as JSON, when it is text holding JSON.
std::optional<Json> parsed_output(const Json& reply);

// `key` of the parsed `output` when that is an object holding it, else `key`
// of the reply itself.
std::optional<Json> reply_field(const Json& reply, std::string_view key);

}  // namespace pw
