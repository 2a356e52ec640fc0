#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>

#include <fmt/format.h>

namespace pw {

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> read_file(const fs::path& path) {
  auto r = read_file_or_error(path);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

Result<std::string> read_file_or_error(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  // Read straight into a buffer of the file's size: growing it piece by
  // piece copied a large file several times over and touched twice the
  // memory. The size is a hint only; a file that grows meanwhile is read on.
  struct stat st {};
  std::size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::string out;
  out.resize(expected > 0 ? expected + 1 : 4096);
  std::size_t got = 0;
  while (true) {
    if (got == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return system_error(e);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

std::optional<std::string> read_file_head(const fs::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out(max_bytes, '\0');
  std::size_t got = 0;
  while (got < max_bytes) {
    ssize_t n = ::read(fd, out.data() + got, max_bytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

namespace {

std::atomic<unsigned> temp_counter{0};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

}  // namespace

namespace {

// The writer's process id in a temporary name of `target_name`, or nullopt
// when `name` is not one of its temporary files.
std::optional<pid_t> temp_writer(std::string_view name, std::string_view target_name) {
  std::string prefix = fmt::format(".{}.tmp-", target_name);
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
  auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

}  // namespace

bool is_temporary_file_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  std::size_t at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at < 2) return false;
  return temp_writer(name, name.substr(1, at - 1)).has_value();
}

void remove_stale_temps(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string target = path.filename().string();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    auto pid = temp_writer(e->d_name, target);
    if (!pid || *pid == ::getpid()) continue;
    // A process that is gone cannot finish its write; one that lives (or
    // that we may not signal) might.
    if (::kill(*pid, 0) != 0 && errno == ESRCH) stale.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : stale) ::unlink((dir / name).c_str());
}

namespace {

// Writes a temporary file beside `path` with `fill`, then renames it over
// `path`. The temporary name holds this process's id, so a later writer can
// tell the leftovers of a writer that was killed.
Status replace_atomically(const fs::path& path, mode_t mode, const std::function<Status(int fd)>& fill) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  remove_stale_temps(path);
  // Same directory as the target so the rename never crosses file systems.
  fs::path temp = dir / fmt::format(".{}.tmp-{}-{}", path.filename().string(), ::getpid(), temp_counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return system_error(errno);
  Status written = fill(fd);
  if (written && ::fsync(fd) != 0) written = system_error(errno);
  if (::close(fd) != 0 && written) written = system_error(errno);
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return system_error(e);
  }
  return success();
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  return replace_atomically(path, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

Status write_file_atomic(const fs::path& path, const std::vector<std::string_view>& pieces, mode_t mode) {
  return replace_atomically(path, mode, [&pieces](int fd) {
    for (auto piece : pieces)
      if (auto s = write_all(fd, piece); !s) return s;
    return success();
  });
}

Status copy_file_atomic(const fs::path& from, const fs::path& to) {
  // The source is opened without following a link and must be a regular
  // file; it is copied in pieces, so a large model never sits in memory.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno;
    ::close(in);
    return S_ISREG(st.st_mode) ? system_error(e) : Error("not a regular file");
  }
  Status copied = replace_atomically(to, 0666, [in](int out) -> Status {
    char buf[65536];
    while (true) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_error(errno);
      }
      if (n == 0) return success();
      if (auto s = write_all(out, std::string_view(buf, static_cast<std::size_t>(n))); !s) return s;
    }
  });
  ::close(in);
  return copied;
}

Status write_json_file(const fs::path& path, const Json& value, mode_t mode) {
  return write_file_atomic(path, to_pretty_json(value) + "\n", mode);
}

Status write_json_file(const fs::path& path, const OrderedJson& value, mode_t mode) {
  return write_file_atomic(path, to_pretty_json(value) + "\n", mode);
}

JsonFile read_json_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return JsonFileMissing{};
  std::string error;
  auto value = parse_json(*text, &error);
  if (!value) return JsonFileInvalid{error};
  return std::move(*value);
}

std::optional<Json> read_json_value(const fs::path& path) {
  auto file = read_json_file(path);
  if (auto* v = std::get_if<Json>(&file)) return std::move(*v);
  return std::nullopt;
}

Status make_directories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error(ec.message());
  return success();
}

}  // namespace pw
