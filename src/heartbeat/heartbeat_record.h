// The heartbeat: a one-line progress report ("stage") for one MPN, given
// before every state change so the person watching the dashboard sees live
// progress. The most recent one from any MPN is kept in a file that
// `selfcheck` and `hint` read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pw {

struct Heartbeat {
  std::string mpn;    // may be empty
  std::string stage;  // e.g. "navigating UL", "downloading STEP", "imported"
  std::uint64_t ts = 0;
};

// Compact JSON with the keys in the order mpn, stage, ts.
std::string heartbeat_body(const Heartbeat& heartbeat);
// A heartbeat read back; all three keys are required.
std::optional<Heartbeat> parse_heartbeat(const std::string& text);

std::filesystem::path last_heartbeat_path();
std::filesystem::path stage_file_path(const std::string& mpn);

// The last heartbeat of any MPN; none when the file is missing or unparsable.
std::optional<Heartbeat> read_last_heartbeat();
// Seconds since the heartbeat was made; 0 when its time lies in the future.
std::uint64_t heartbeat_age_seconds(const Heartbeat& heartbeat, std::uint64_t now);

}  // namespace pw
