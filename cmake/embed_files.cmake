# Writes OUTPUT, a C++ source defining one std::string_view per input file
# (NAMES and FILES are ;-separated lists of the same length) in NAMESPACE,
# so texts are compiled into the program and need no file beside it.
set(content "// Generated at build time from files in the source tree; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n")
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
string(APPEND content "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
