/*
 * Reads a field first inside the JSON text of a reply's `output` member and then on the reply
 * itself, so wrapped and plain replies read alike.
 */
#include "desktop_bridge/bridge_reply.h"

namespace pw {

std::optional<Json> parsed_output(const Json& reply) {
  const std::string* text = json_string(reply, "output");
  if (!text) return std::nullopt;
  return parse_json(*text);
}

std::optional<Json> reply_field(const Json& reply, std::string_view key) {
  // When both levels hold `key`, the value inside `output` wins.
  if (auto output = parsed_output(reply))
    if (const Json* inner = json_member(*output, key)) return *inner;
  if (const Json* outer = json_member(reply, key)) return *outer;
  return std::nullopt;
}

}  // namespace pw
