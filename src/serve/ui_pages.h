// The dashboard page and the tool map, compiled into the program from ui/.
#pragma once

#include <string_view>

namespace pw::ui {

extern const std::string_view index_html;
extern const std::string_view tool_map_html;

}  // namespace pw::ui
