/*
 * Builds a JavaScript expression that the dashboard page evaluates to bring a chip's card into
 * view. The MPN loses its double quotes, becomes a JavaScript string literal through js_string,
 * and is spliced into a template. The template looks for an element whose data-mpn matches,
 * outlining it for 2500 ms, and falls back to an activity banner and then to the page top. The
 * expression returns 'card', 'banner' or 'top'; the doubled braces are fmt escapes.
 */
#include "heartbeat/card_scroll.h"

#include <fmt/format.h>

namespace pw {

namespace {

// A double-quoted JavaScript string literal. Double quotes were removed
// before; backslashes and control characters are escaped.
std::string js_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{:04x}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  // Line and paragraph separators end a JavaScript string in older engines.
  std::string escaped;
  // A second pass over the first pass's output; i += 2 skips the rest of the three-byte UTF-8
  // sequence already replaced.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 3, "\xE2\x80\xA8") == 0) { escaped += "\\u2028"; i += 2; }
    else if (out.compare(i, 3, "\xE2\x80\xA9") == 0) { escaped += "\\u2029"; i += 2; }
    else escaped.push_back(out[i]);
  }
  return escaped + "\"";
}

}  // namespace

std::string card_scroll_expression(const std::string& mpn) {
  // The quotes are dropped rather than escaped, so the literal never holds one. In the page, m
  // goes through CSS.escape when the browser provides it before entering the attribute selector.
  std::string unquoted;
  for (char c : mpn)
    if (c != '"') unquoted.push_back(c);
  return fmt::format(
      "(function(){{var m={};"
      "var el=document.querySelector(`[data-mpn=\"${{window.CSS&&CSS.escape?CSS.escape(m):m}}\"]`);"
      "if(el){{el.scrollIntoView({{behavior:'smooth',block:'center'}});el.style.outline='3px solid #5cf';"
      "setTimeout(function(){{el.style.outline='';}},2500);return 'card';}}"
      "var b=document.querySelector('.activity-banner,.heartbeat-banner,[data-activity]');"
      "if(b){{b.scrollIntoView({{behavior:'smooth',block:'start'}});return 'banner';}}"
      "window.scrollTo({{top:0,behavior:'smooth'}});return 'top';}})()",
      js_string(unquoted));
}

}  // namespace pw
