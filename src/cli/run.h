#pragma once

#include <ostream>

namespace pw::cli {

// Parses the arguments, runs the selected command and returns the process
// exit status: 0 success, help and version; 1 a failed command; 2 a usage
// error. This is the one place that prints "Error: …" and its causes.
int run(int argc, const char* const argv[], std::ostream& out, std::ostream& err);

}  // namespace pw::cli
