# Writes OUTPUT, a C++ source holding every file of FILES (;-separated paths
# below ROOT) and the table pw::ui::files() that finds each by that path
# (serve/ui_pages.h), so the page's files are compiled into the program and
# a new one needs no edit anywhere.
set(content "// Generated at build time from the files of ui/; do not edit.\n#include \"serve/ui_pages.h\"\n\n#include <array>\n\nnamespace pw::ui {\n\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(path ${FILES})
  file(READ "${ROOT}/${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND content "// ${path}\nconst char file_${index}[] = {${bytes} 0};\n\n")
  string(APPEND table "    File{\"${path}\", std::string_view(file_${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND content "const std::array<File, ${index}> kFiles = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND content "std::span<const File> files() { return kFiles; }\n\n")
string(APPEND content "std::optional<std::string_view> file(std::string_view path) {\n  for (const File& f : kFiles)\n    if (f.path == path) return f.content;\n  return std::nullopt;\n}\n\n")
string(APPEND content "}  // namespace pw::ui\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
