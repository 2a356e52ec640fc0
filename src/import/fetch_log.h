// <MPN>-fetch-log.json: one entry per file copied into the chip, oldest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pw {

// Appends an entry; every failure is swallowed (the log only informs).
void append_fetch_log(const std::filesystem::path& chip_dir, const std::string& mpn, const std::string& target,
                      const std::filesystem::path& source, std::optional<std::uint64_t> size_bytes,
                      std::uint64_t now);

}  // namespace pw
