#include "core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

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
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return system_error(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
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

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // Same directory as the target so the rename never crosses file systems.
  fs::path temp = dir / fmt::format(".{}.tmp-{}-{}", path.filename().string(), ::getpid(), temp_counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return system_error(errno);
  Status written = write_all(fd, bytes);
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

Status copy_file_atomic(const fs::path& from, const fs::path& to) {
  auto bytes = read_file_or_error(from);
  if (!bytes) return bytes.error();
  return write_file_atomic(to, *bytes);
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
