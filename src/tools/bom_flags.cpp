/*
 * Builds the BOM command-line flags from three JSON documents in a chip directory. For each flag,
 * a fixed list of places is tried in order and the first non-empty string wins. A Lookup names
 * either a top-level key or a key inside an object. value_of resolves one Lookup, first_found
 * walks a list of them, and bom_flags pairs each value found with its flag.
 */
#include "tools/bom_flags.h"

#include <initializer_list>
#include <optional>

#include "core/file_io.h"
#include "library/chip_layout.h"

namespace pw::tools {

namespace {

// Where a value may sit in one of the files: `key`, or `inner` inside the
// object at `key`.
struct Lookup {
  // This is a reference, so a Lookup must not outlive the document it points into. bom_flags only
  // builds Lookups inside single expressions.
  const Json& document;
  const char* key;
  const char* inner = nullptr;
};

std::optional<std::string> value_of(const Lookup& lookup) {
  const Json* holder = &lookup.document;
  const char* key = lookup.key;
  if (lookup.inner) {
    // If there is no object at key, this lookup finds nothing and the next one in the list is
    // tried.
    holder = json_member(lookup.document, lookup.key);
    if (!holder) return std::nullopt;
    key = lookup.inner;
  }
  const std::string* value = json_string(*holder, key);
  // An empty string counts as missing, so a later lookup still gets a chance.
  if (!value || value->empty()) return std::nullopt;
  return *value;
}

std::optional<std::string> first_found(std::initializer_list<Lookup> lookups) {
  for (const auto& lookup : lookups)
    if (auto value = value_of(lookup)) return value;
  return std::nullopt;
}

Json read_or_empty(const std::filesystem::path& path) {
  auto value = read_json_value(path);
  // A file that is missing or not JSON becomes an empty object, so lookups on it find nothing.
  return value ? std::move(*value) : Json::object();
}

}  // namespace

BomSources read_bom_sources(const std::filesystem::path& chip_dir, const std::string& mpn) {
  return {read_or_empty(chip_dir / chip_file::kStock), read_or_empty(chip_dir / chip_file::kInfo),
          read_or_empty(chip_dir / chip_file::symbol_extracted(mpn))};
}

std::vector<std::string> bom_flags(const BomSources& s, const std::string& mpn) {
  std::vector<std::string> flags;
  auto add = [&flags](const char* flag, const std::optional<std::string>& value) {
    if (!value) return;
    flags.push_back(flag);
    flags.push_back(*value);
  };
  add("--mfr", first_found({{s.stock, "mouser", "manufacturer"}, {s.info, "manufacturer"}, {s.extracted, "manufacturer"}}));
  // --mpn always gets a value. When neither stock.json nor info.json holds an mpn, the chip's own
  // MPN is used.
  add("--mpn", first_found({{s.stock, "mouser", "mpn"}, {s.info, "mpn"}}).value_or(mpn));
  // `enrich` keeps a distributor's own number as "vendor_pn" in the
  // distributor's entry; an agent-written stock.json names it "<vendor>_pn".
  add("--mouser", first_found({{s.stock, "mouser", "mouser_pn"}, {s.stock, "mouser", "vendor_pn"}}));
  // The Mouser number is looked for only inside the mouser object. Digi-Key and LCSC numbers are
  // also accepted from a top-level <vendor>_pn key.
  add("--digikey",
      first_found({{s.stock, "digikey", "digikey_pn"}, {s.stock, "digikey", "vendor_pn"}, {s.stock, "digikey_pn"}}));
  add("--lcsc", first_found({{s.stock, "lcsc", "lcsc_pn"}, {s.stock, "lcsc", "vendor_pn"}, {s.stock, "lcsc_pn"}}));
  return flags;
}

}  // namespace pw::tools
