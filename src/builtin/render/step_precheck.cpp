/*
 * Guards a STEP file before the geometry kernel reads it. check_step_file opens the file and
 * refuses anything that is not a regular file or is over the byte limit. It then streams the file
 * in 64 KiB chunks through a StepTextScanner. The scanner keeps its string, comment, depth and
 * line state between feed calls, so a comment or string split across two chunks is still tracked.
 * finish must be called after the last chunk to catch anything left open, and every refusal is
 * wrapped so its message names the file first.
 */
#include "builtin/render/step_precheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

namespace pw::render {

// previous_ carries the last character across chunk boundaries, so a '/' that ends one chunk and a
// '*' that starts the next still open a comment.
Status StepTextScanner::feed(std::string_view text) {
  for (char c : text) {
    char before = previous_;
    previous_ = c;
    if (c == '\n') ++line_;
    if (in_comment_) {
      if (before == '*' && c == '/') {
        in_comment_ = false;
        previous_ = 0;  // "*/*" does not open another comment
      }
      continue;
    }
    if (in_string_) {
      // '' inside a string is a quote: it closes and reopens, which comes to the same.
      if (c == '\'') in_string_ = false;
      continue;
    }
    switch (c) {
      case '\'':
        in_string_ = true;
        break;
      case '*':
        if (before == '/') {
          in_comment_ = true;
          previous_ = 0;  // "/*/" does not close it
        }
        break;
      case '(':
        // deepest_ is raised before the bound is checked, so it also records the depth that
        // failed. With a bound of 2, the third '(' reaches depth 3 and fails on its own line.
        if (++depth_ > deepest_) deepest_ = depth_;
        if (depth_ > max_nesting_)
          return Error(fmt::format("line {}: lists nested deeper than {} (setting PARTWELL_STEP_MAX_NESTING)", line_,
                                   max_nesting_));
        break;
      case ')':
        if (depth_ == 0) return Error(fmt::format("line {}: a ')' closes no list", line_));
        --depth_;
        break;
      default:
        break;
    }
  }
  return success();
}

Status StepTextScanner::finish() const {
  if (in_comment_) return Error("a comment is never closed");
  if (in_string_) return Error("a string is never closed");
  if (depth_ != 0) return Error(fmt::format("{} list(s) never closed", depth_));
  return success();
}

Status check_step_file(const std::filesystem::path& file, const InputLimits& limits) {
  auto refuse = [&](const Error& why) {
    return Error(fmt::format("{} was not read", file.filename().string())).caused_by(why.message());
  };
  // O_CLOEXEC keeps the descriptor out of any process started by exec while the file is open;
  // Closer closes it on every return path below.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(system_error(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(system_error(errno));
  if (!S_ISREG(st.st_mode)) return refuse(Error("it is not a regular file"));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.step_max_bytes)
    return refuse(Error(fmt::format("it holds {} bytes, over the STEP size limit of {} (setting PARTWELL_STEP_MAX_MB)",
                                    size, megabytes(limits.step_max_bytes))));
  StepTextScanner scanner(limits.step_max_nesting);
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) {
      // A read interrupted by a signal is retried rather than reported as a failure.
      if (errno == EINTR) continue;
      return refuse(system_error(errno));
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // A file that grows while it is read is held to the same limit.
    if (total > limits.step_max_bytes)
      return refuse(Error(fmt::format("it grew past the STEP size limit of {} (setting PARTWELL_STEP_MAX_MB)",
                                      megabytes(limits.step_max_bytes))));
    if (Status fed = scanner.feed({buf.data(), static_cast<std::size_t>(got)}); !fed) return refuse(fed.error());
  }
  if (Status done = scanner.finish(); !done) return refuse(done.error());
  return success();
}

}  // namespace pw::render
