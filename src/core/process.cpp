#include "core/process.h"
#include "core/process_ceilings.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/environment.h"

extern char** environ;

namespace pw {

namespace {

struct Pipe {
  int read = -1, write = -1;
  Status open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return system_error(errno);
    read = fds[0];
    write = fds[1];
    return success();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// The environment for a child: ours, with `extra` set on top.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra,
                                           bool inherit) {
  std::vector<std::string> env;
  for (char** e = inherit ? environ : nullptr; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : extra) replaced = replaced || k == name;
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

int wait_for(pid_t pid, int* signal_out) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status) && signal_out) *signal_out = WTERMSIG(status);
  return -1;
}

// Sets the ceilings on the started child. posix_spawn returns once
// the child runs the new program, before that program's own code can have
// done much: CPU time counts from the start whatever the moment the limit is
// set, and an address-space limit below what is already mapped makes every
// later allocation fail.
Status limit_child(pid_t pid, const ProcessCeilings& ceilings) {
  auto set = [pid](__rlimit_resource resource, std::uint64_t value) -> Status {
    rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (resource == RLIMIT_CPU) limit.rlim_max = static_cast<rlim_t>(value + 5);  // SIGXCPU first, then SIGKILL
    if (::prlimit(pid, resource, &limit, nullptr) != 0 && errno != ESRCH)
      return system_error(errno);
    return success();
  };
  if (ceilings.cpu_seconds)
    if (Status s = set(RLIMIT_CPU, ceilings.cpu_seconds); !s) return s;
  if (ceilings.memory_bytes)
    if (Status s = set(RLIMIT_AS, ceilings.memory_bytes); !s) return s;
  return success();
}

// A write to a child that has closed its input must not kill us.
void ignore_sigpipe() {
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return run_captured(argv, options, ProcessCeilings{});
}

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, const ProcessOptions& options,
                                   const ProcessCeilings& ceilings) {
  if (argv.empty()) return Error("no program given");
  ignore_sigpipe();
  Pipe out, err, in;
  if (auto s = out.open(); !s) return s.error();
  if (auto s = err.open(); !s) return s.error();
  if (options.stdin_data)
    if (auto s = in.open(); !s) return s.error();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_data)
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);

  auto args = c_argv(argv);
  auto env_strings = child_environment(options.extra_env, options.inherit_env);
  auto envp = c_argv(env_strings);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return system_error(rc);
  if (Status limited = limit_child(pid, ceilings); !limited) {
    ::kill(pid, SIGKILL);
    (void)wait_for(pid, nullptr);
    return limited.error().context("could not limit the child's resources");
  }

  out.close_write();
  err.close_write();
  in.close_read();
  // The input goes in as far as the pipe takes it at a time: a blocking write
  // of a large input would wait for a child that itself waits for us to read
  // what it has written (git cat-file answering a long list, say).
  if (in.write >= 0) ::fcntl(in.write, F_SETFL, ::fcntl(in.write, F_GETFL) | O_NONBLOCK);

  ProcessOutput result;
  std::string_view pending_input = options.stdin_data ? std::string_view(*options.stdin_data) : std::string_view();
  if (options.stdin_data && pending_input.empty()) in.close_write();

  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      options.time_limit ? std::optional<Clock::time_point>(Clock::now() + *options.time_limit) : std::nullopt;
  char buf[65536];
  while (out.read >= 0 || err.read >= 0 || in.write >= 0) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        // The child may have handed our pipes to children of its own, so
        // they are closed rather than read to their end.
        ::kill(pid, SIGKILL);
        result.timed_out = true;
        out.close_read();
        err.close_read();
        in.close_write();
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out.read >= 0) fds[out_i = n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[err_i = n++] = {err.read, POLLIN, 0};
    if (in.write >= 0) fds[in_i = n++] = {in.write, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, Pipe& p, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(p.read, buf, sizeof buf);
      if (got > 0)
        sink.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        p.close_read();
    };
    drain(out_i, out, result.out);
    drain(err_i, err, result.err);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in.write, pending_input.data(), pending_input.size());
      if (put > 0) pending_input.remove_prefix(static_cast<std::size_t>(put));
      if (put < 0 && errno != EINTR && errno != EAGAIN) pending_input = {};
      if (pending_input.empty()) in.close_write();
    }
  }
  result.exit_code = wait_for(pid, &result.signal);
  return result;
}

Result<int> run_inheriting(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("no program given");
  auto args = c_argv(argv);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return system_error(rc);
  return wait_for(pid, nullptr);
}

Status spawn_detached(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& log_file) {
  if (argv.empty()) return Error("no program given");
  // Everything the children need is prepared before fork: after it only
  // async-signal-safe calls are made.
  int out_fd = -1;
  // The log may sit in a shared /tmp: a link planted there is not followed.
  if (log_file) out_fd = ::open(log_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out_fd < 0) out_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  Pipe report;  // the grandchild writes errno here when exec fails
  if (auto s = report.open(); !s) {
    ::close(out_fd);
    ::close(null_in);
    return s.error();
  }
  auto args = c_argv(argv);

  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(out_fd);
    ::close(null_in);
    return system_error(e);
  }
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::dup2(null_in, 0);
    ::dup2(out_fd, 1);
    ::dup2(out_fd, 2);
    // A program that outlives us must not hold our descriptors (a server's
    // connections, say); only the exec report stays open until exec.
    if (report.write > 3) ::close_range(3, static_cast<unsigned>(report.write) - 1, 0);
    ::close_range(static_cast<unsigned>(report.write) + 1, ~0U, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(args[0], args.data());
    int e = errno;
    ssize_t ignored = ::write(report.write, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(null_in);
  report.close_write();
  wait_for(child, nullptr);  // the middle process ends at once; the grandchild is adopted by init
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(report.read, &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) return system_error(exec_errno);
  return success();
}

}  // namespace pw

namespace pw {

Result<PipedChild> spawn_with_pipe_pair(const std::vector<std::string>& argv,
                                        const std::optional<std::filesystem::path>& log_file) {
  if (argv.empty()) return Error("no program given");
  ignore_sigpipe();
  Pipe down, up;  // down: we write, the child reads on 3; up: the child writes on 4
  if (auto s = down.open(); !s) return s.error();
  if (auto s = up.open(); !s) return s.error();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (log_file) {
    posix_spawn_file_actions_addopen(&actions, 1, log_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // dup2 clears close-on-exec on the copies, so only 3 and 4 cross the exec.
  posix_spawn_file_actions_adddup2(&actions, down.read, 3);
  posix_spawn_file_actions_adddup2(&actions, up.write, 4);

  auto args = c_argv(argv);
  auto env_strings = child_environment({}, true);
  auto envp = c_argv(env_strings);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return system_error(rc);
  down.close_read();
  up.close_write();
  PipedChild child;
  child.pid = pid;
  child.to_child = std::exchange(down.write, -1);
  child.from_child = std::exchange(up.read, -1);
  return child;
}

bool child_has_ended(int pid) {
  int status = 0;
  pid_t got = ::waitpid(pid, &status, WNOHANG);
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace pw
