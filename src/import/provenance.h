// Where each file of a chip came from: where its link was found
// (discovery_source), who made it (content_origin) and the URL. Kept per
// destination file name in <MPN>-file-provenance.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"

namespace pw {

struct Provenance {
  std::string discovery_source = "unknown";
  std::string content_origin = "unknown";
  std::string source_url;
};

// The provenance given on the command line, or none when all three options
// are at their defaults ("unknown", "unknown", "").
std::optional<Provenance> provenance_from_options(const std::string& discovery_source,
                                                  const std::string& content_origin, const std::string& source_url);

std::filesystem::path provenance_path(const std::filesystem::path& chip_dir, const std::string& mpn);

// The provenance map as stored: an object keyed by file name (empty when the
// file is missing, unreadable, not JSON or not an object).
Json read_provenance_map(const std::filesystem::path& chip_dir, const std::string& mpn);
// Writes the map; a file there that is not a JSON object is kept aside first
// (named after `now`), and when that copy cannot be made nothing is written.
Status write_provenance_map(const std::filesystem::path& chip_dir, const std::string& mpn, const Json& map,
                            std::uint64_t now);

// Sets (replacing) the record of each named file.
Status record_provenance(const std::filesystem::path& chip_dir, const std::string& mpn,
                         const std::vector<std::string>& names, const Provenance& provenance, std::uint64_t now);

// The origin word of per-origin variant copies: content_origin (else
// discovery_source) reduced to lower-case ASCII letters and digits.
std::string variant_origin(const Provenance& provenance);

// Keeps each source's KiCad symbol and footprint side by side as
// <MPN>.<origin>.kicad_sym / .kicad_mod. Returns the names written.
std::vector<std::string> make_variant_copies(const std::filesystem::path& chip_dir, const std::string& mpn,
                                             const std::vector<std::string>& names, const Provenance& provenance);

}  // namespace pw
