// The heartbeat's stage text: the ledger verdict, the progress phase and the
// stored heartbeat record read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "heartbeat/heartbeat_record.h"
#include "heartbeat/progress_phase.h"
#include "sourcing/stage_classifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)pw::classify_stage(text);
  (void)pw::progress_phase(text);
  if (auto heartbeat = pw::parse_heartbeat(text)) {
    // What was read writes back to a record that reads the same.
    auto again = pw::parse_heartbeat(pw::heartbeat_body(*heartbeat));
    if (!again || again->mpn != heartbeat->mpn || again->stage != heartbeat->stage || again->ts != heartbeat->ts)
      __builtin_trap();
  }
  return 0;
}
