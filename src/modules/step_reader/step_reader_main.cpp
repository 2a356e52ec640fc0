// The STEP reader as a process of its own (`partwell-step-reader`, beside the
// program): the geometry kernel reads files from outside, and a file that
// crashes it or makes it run away must cost this process only, never the
// command or the server that asked. The program starts it with ceilings on
// CPU time and memory (core/process); it writes the mesh to standard output
// (builtin/render/mesh_wire.h), or the error's lines to standard error, and
// exits.
//
//   partwell-step-reader <file>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "builtin/render/mesh_wire.h"
#include "modules/render3d/render3d_entry.h"

namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Past the memory ceiling: said in so many words, with the exit status the
// program reads as "out of memory".
[[noreturn]] void out_of_memory() {
  write_all(2, "out of memory\n");
  std::_Exit(pw::render::kStepReaderOutOfMemory);
}

// The kernel often meets a failed allocation by calling the file unreadable:
// a read that failed with this process's address space grown to within a
// quarter of its ceiling ran out of memory.
bool near_memory_ceiling() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  unsigned long long peak_kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmPeak: %llu kB", &peak_kb) == 1) break;
  std::fclose(status);
  return peak_kb * 1024 >= limit.rlim_cur / 4 * 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: partwell-step-reader <file>\n", stderr);
    return 2;
  }
  // A crash leaves no core file in the folder the command was run from.
  rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);
  std::set_new_handler(out_of_memory);
  auto mesh = pw::render::module_read_step_mesh(argv[1]);
  if (!mesh) {
    std::string text = mesh.error().message() + "\n";
    for (const auto& cause : mesh.error().causes()) text += cause + "\n";
    if (near_memory_ceiling()) {
      write_all(2, "out of memory\n" + text);
      return pw::render::kStepReaderOutOfMemory;
    }
    write_all(2, text);
    return 1;
  }
  return write_all(1, pw::render::encode_mesh(*mesh)) ? 0 : 1;
}
