# Writes OUTPUT, a C++ source defining one std::string_view per input file
# (NAMES and FILES are ;-separated lists of the same length), so pages are
# compiled into the program and served without any file beside it.
set(content "// Generated from the files in ui/ at build time; do not edit.\n#include <string_view>\n\nnamespace pw::ui {\n\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND content "static const char ${name}_bytes[] = {${bytes} 0};\n")
  string(APPEND content "extern const std::string_view ${name}{${name}_bytes, ${size}};\n\n")
endforeach()
string(APPEND content "}  // namespace pw::ui\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
