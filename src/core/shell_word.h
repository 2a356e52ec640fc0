// Arguments of the command lines the program prints for someone to run.
#pragma once

#include <string>
#include <string_view>

namespace pw {

// `s` as one word of a POSIX shell command line: as it stands when it holds
// only characters no shell treats specially, else in single quotes (a quote
// inside written '\''). Every command printed for someone to run passes its
// arguments through this, so running the line runs only that command.
std::string shell_word(std::string_view s);

}  // namespace pw
