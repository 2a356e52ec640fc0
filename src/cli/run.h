#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pw::cli {

// Parses the arguments, runs the selected command and returns the process
// exit status: 0 success, help and version; 1 a failed command; 2 a usage
// error. This is the one place that prints "Error: …" and its causes.
int run(int argc, const char* const argv[], std::ostream& out, std::ostream& err);

// Parses the arguments (program name left out) against the same command tree
// without running anything: the usage error `run` would exit 2 with, or
// nullopt when the line is one the program accepts. Lets texts that quote
// command lines be checked against the real parser. With
// `accept_bare_command`, command words alone ("import", "scrape eval") pass
// even when the command needs arguments: prose names commands that way.
std::optional<std::string> usage_error(const std::vector<std::string>& args, bool accept_bare_command = false);

}  // namespace pw::cli
