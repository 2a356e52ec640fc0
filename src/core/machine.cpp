/*
 * Fills every field of Machine, so none of its functions is left empty for callers of system().
 */
#include "core/machine.h"

#include <thread>

#include "core/clock.h"
#include "core/process.h"

namespace pw {

Machine Machine::system() {
  Machine m;
  m.run = system_process_runner();
  m.run_on_terminal = terminal_process_runner();
  m.start_detached = [](const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& log_file) {
    return spawn_detached(argv, log_file);
  };
  m.now_millis = unix_now_millis;
  m.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return m;
}

}  // namespace pw
