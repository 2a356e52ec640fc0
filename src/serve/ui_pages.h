// The dashboard page (its document, script, background feed and style sheet)
// and the tool map, compiled into the program from ui/.
#pragma once

#include <string_view>

namespace pw::ui {

extern const std::string_view index_html;
extern const std::string_view app_js;
extern const std::string_view library_feed_js;
extern const std::string_view styles_css;
extern const std::string_view tool_map_html;

}  // namespace pw::ui
