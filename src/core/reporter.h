// The agent reads standard output line by line and greps for the fixed
// prefixes, so every "OK:", "WARN:" and "HINT:" line is written here and only
// here.
#pragma once

#include <ostream>
#include <string_view>

#include <fmt/format.h>

namespace pw {

class Reporter {
 public:
  explicit Reporter(std::ostream& out) : out_(out) {}

  template <class... Args>
  void ok(fmt::format_string<Args...> f, Args&&... args) {
    prefixed("OK: ", fmt::format(f, std::forward<Args>(args)...));
  }
  template <class... Args>
  void warn(fmt::format_string<Args...> f, Args&&... args) {
    prefixed("WARN: ", fmt::format(f, std::forward<Args>(args)...));
  }
  template <class... Args>
  void hint(fmt::format_string<Args...> f, Args&&... args) {
    prefixed("HINT: ", fmt::format(f, std::forward<Args>(args)...));
  }
  // A plain line of output; the newline is added.
  template <class... Args>
  void line(fmt::format_string<Args...> f, Args&&... args) {
    text(fmt::format(f, std::forward<Args>(args)...));
    text("\n");
  }
  void blank() { text("\n"); }
  // Text exactly as given, no newline added.
  void text(std::string_view s) {
    out_ << s;
    out_.flush();
  }

  std::ostream& stream() { return out_; }

 private:
  void prefixed(std::string_view prefix, const std::string& body) {
    out_ << prefix << body << '\n';
    out_.flush();
  }
  std::ostream& out_;
};

}  // namespace pw
