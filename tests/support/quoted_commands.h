// Finds the `ruvo-partwell …` command lines that texts quote (the skill, the
// playbooks, the README, and every message literal in the sources), so a test
// can parse each against the real command tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pw::test {

struct QuotedCommand {
  std::string where;              // "<name>:<line>"
  std::string text;               // the command line as quoted
  std::vector<std::string> args;  // its words after the program name
};

// Markdown: `inline code` that starts with the program name, and lines of
// fenced code blocks that do ("$ " prompts allowed, "# comments" dropped).
std::vector<QuotedCommand> commands_in_markdown(std::string_view text, const std::string& name);

// Plain text as the program prints it: `inline code`, and command lines at a
// command position — after ": " ("HINT: ruvo-partwell serve"), at the start of
// an indented line, or at the very start when `starts_as_command` (the text of
// a HINT line). Elsewhere the program name is prose ("ruvo-partwell uses …").
std::vector<QuotedCommand> commands_in_text(std::string_view text, const std::string& where,
                                            bool starts_as_command = false);

// Every string literal of a C++ source (adjacent literals joined, escapes
// decoded, fmt placeholders standing for one word), scanned as text. A literal
// passed straight to `.hint(` starts as a command.
std::vector<QuotedCommand> commands_in_cpp(std::string_view source, const std::string& name);

// Splits a command line into words the way a shell would for these texts:
// quotes group, placeholders such as <MPN> and {} stay single words, optional
// brackets and "..." are dropped. Returns nothing when the line is not a
// checkable command (only the program name, or a computed command name).
std::vector<std::string> command_words(std::string_view line);

}  // namespace pw::test
