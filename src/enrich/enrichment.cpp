/*
 * Runs the distributor search tool for one MPN, picks one hit, and writes what it learned into the
 * chip directory's info.json and stock.json. search runs the tool and parses its JSON. all_hits
 * flattens the per-distributor hit lists in a fixed order. enrich_chip chooses a hit, fills empty
 * info fields through update_info_if_changed, and merges a fresh vendor entry into stock.json
 * under the file's lock. The hit_* helpers read fields leniently, giving an empty string, zero or
 * an empty list for anything missing or of the wrong type; set_description is the manual path that
 * overwrites the description.
 */
#include "enrich/enrichment.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/file_lock.h"
#include "core/text.h"
#include "library/chip_record.h"
#include "library/library_root.h"
#include "tools/sibling_tools.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// The length is compared in bytes after trimming. "LDO 3.3V" (8) gives way to a cleaned hit
// description, while "Buck converter" (14) is kept; a cleaned hit description shorter than this is
// never written.
constexpr std::size_t kKeptDescription = 10;  // a description this long (trimmed) is left alone

// Empty when the hit is not an object or json_string yields no string for the key, so callers can
// test emptiness alone.
std::string hit_text(const Json& hit, std::string_view key) {
  const std::string* s = hit.is_object() ? json_string(hit, key) : nullptr;
  return s ? *s : std::string();
}

// A missing stock figure reads as 0, which stock_entry_for_hit turns into "0 in stock".
std::uint64_t hit_stock(const Json& hit) { return hit.is_object() ? json_uint(hit, "stock").value_or(0) : 0; }

// Non-string elements are skipped; a missing or non-array "flags" gives an empty list.
std::vector<std::string> hit_flags(const Json& hit) {
  std::vector<std::string> flags;
  const Json* list = hit.is_object() ? json_member(hit, "flags") : nullptr;
  if (list && list->is_array())
    for (const Json& f : *list)
      if (f.is_string()) flags.push_back(f.get<std::string>());
  return flags;
}

// A byte-wise suffix test, so it also matches the multi-byte "·" that clean_hit_description
// strips.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Mouser, then DigiKey, then JLCPCB hits.
std::vector<Json> all_hits(const Json& reply) {
  std::vector<Json> hits;
  // This order decides the fallback hit in enrich_chip: without an exact MPN match the first
  // Mouser hit wins, then DigiKey's, then JLCPCB's. A distributor that is absent, or whose "hits"
  // is not an array, is skipped, and so is any hit that is not an object.
  for (const char* distributor : {"mouser", "digikey", "jlcpcb"}) {
    const Json* entry = reply.is_object() ? json_member(reply, distributor) : nullptr;
    const Json* list = entry && entry->is_object() ? json_member(*entry, "hits") : nullptr;
    if (!list || !list->is_array()) continue;
    for (const Json& hit : *list)
      if (hit.is_object()) hits.push_back(hit);
  }
  return hits;
}

Result<Json> search(const ProcessRunner& run, const std::string& mpn) {
  tools::Argv argv = tools::parts_search(mpn);
  auto ran = run(argv);
  if (!ran)
    return ran.error().context(
        fmt::format("running `{} search {}` — is ruvo-parts-search installed?", argv.front(), mpn));
  std::string out = lossy_utf8(ran->out);
  // Anything before the first '{' is ignored; output with no brace at all is an error that quotes
  // the whole output.
  std::size_t brace = out.find('{');
  if (brace == std::string::npos) return Error(fmt::format("ruvo-parts-search returned no JSON for {}: {}", mpn, out));
  std::string parse_error;
  auto reply = parse_json(std::string_view(out).substr(brace), &parse_error);
  if (!reply) return Error(fmt::format("parsing ruvo-parts-search JSON for {}", mpn)).caused_by(parse_error);
  return *reply;
}

// The agent's own members of stock.json survive; the snapshot's replace
// their namesakes (one level deep inside the vendor entry, so a Mouser part
// number the agent found stays beside the fresh stock figure).
Json merged_stock(const Json& existing, const Json& snapshot) {
  // A stock.json that is not an object (an array, say) is replaced wholesale by the snapshot.
  if (!existing.is_object()) return snapshot;
  Json merged = existing;
  for (const auto& [key, value] : snapshot.items()) {
    // Objects on both sides merge member by member: existing {"mouser":{"note":"a","stock":5}} and
    // snapshot {"mouser":{"stock":9}} give {"mouser":{"note":"a","stock":9}}. Anything else, such
    // as "checked_at", is simply overwritten.
    if (value.is_object() && merged.contains(key) && merged[key].is_object()) {
      for (const auto& [member, v] : value.items()) merged[key][member] = v;
    } else {
      merged[key] = value;
    }
  }
  return merged;
}

}  // namespace

std::string clean_hit_description(std::string_view description) {
  std::string text(trim(description));
  // Only the first " A " is examined, and it is cut only when the text after it has at least two
  // digits in its first four characters or holds a hyphen anywhere. "Voltage Regulator A 12V 1.5A"
  // finds "1" and "2" in "12V " and becomes "Voltage Regulator"; "Class A amplifier" has neither
  // and stays whole.
  if (std::size_t at = text.find(" A "); at != std::string::npos) {
    std::string_view after = std::string_view(text).substr(at + 3);
    int digits = 0;
    for (char c : after.substr(0, 4)) digits += c >= '0' && c <= '9';
    if (!after.empty() && (digits >= 2 || contains(after, "-"))) text.resize(at);
  }
  // Spaces, hyphens and middle dots are peeled off the end in any mix: "Sensor - ·" loses "·",
  // then " ", "-", " " and becomes "Sensor".
  while (!text.empty()) {
    if (text.back() == ' ' || text.back() == '-') {
      text.pop_back();
    } else if (ends_with(text, "·")) {
      text.resize(text.size() - std::string_view("·").size());
    } else {
      break;
    }
  }
  // Each run of ASCII whitespace becomes one space. A space is emitted only before the next
  // visible character, so trailing blanks leave nothing behind.
  std::string collapsed;
  bool in_space = false;
  for (char c : trim(text)) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (space) {
      in_space = true;
      continue;
    }
    if (in_space && !collapsed.empty()) collapsed += ' ';
    in_space = false;
    collapsed += c;
  }
  return collapsed;
}

// The vendor key is lowercased. The lifecycle becomes the second lifecycle word when any flag,
// uppercased, contains NRND, EOL, OBSOLETE or LAST TIME: "Last Time Buy" gives "nrnd_or_eol".
std::pair<std::string, Json> stock_entry_for_hit(const Json& hit) {
  std::string vendor = ascii_lower(hit_text(hit, "vendor"));
  if (vendor.empty()) vendor = "mouser";
  const std::vector<std::string> flags = hit_flags(hit);
  bool ending = false;
  for (const auto& flag : flags)
    ending = ending || contains_any(ascii_upper(flag), {"NRND", "EOL", "OBSOLETE", "LAST TIME"});
  Json tiers = Json::array();
  // A tier is added only for a price the hit carries (qty 1 for unit_price, qty 100 for
  // price_100), so a hit with neither gets an empty list.
  if (std::string unit = hit_text(hit, "unit_price"); !unit.empty()) tiers.push_back({{"price", unit}, {"qty", 1}});
  if (std::string hundred = hit_text(hit, "price_100"); !hundred.empty())
    tiers.push_back({{"price", hundred}, {"qty", 100}});
  Json entry = {
      {"vendor_pn", hit_text(hit, "vendor_pn")},
      {"mpn", hit_text(hit, "mpn")},
      {"manufacturer", hit_text(hit, "manufacturer")},
      {"stock", hit_stock(hit)},
      {"stock_text", fmt::format("{} in stock", hit_stock(hit))},
      {"lead_time", hit_text(hit, "lead_time")},
      {"lifecycle", ending ? kLifecycleWords[1].value : kLifecycleWords[0].value},
      {"unit_price", hit_text(hit, "unit_price")},
      {"price_tiers", std::move(tiers)},
      {"product_url", hit_text(hit, "product_url")},
      {"image_url", hit_text(hit, "image_url")},
      {"flags", flags},
  };
  return {vendor, entry};
}

Result<EnrichResult> enrich_chip(const ProcessRunner& run, const fs::path& root, const std::string& mpn,
                                 std::uint64_t now) {
  const fs::path dir = chip_dir(root, mpn);
  std::error_code ec;
  // The chip directory must already exist; the search is not even run otherwise.
  if (!fs::is_directory(dir, ec)) return Error(fmt::format("library/{}/ does not exist", mpn));
  auto reply = search(run, mpn);
  if (!reply) return reply.error();

  EnrichResult result;
  const std::vector<Json> hits = all_hits(*reply);
  // Every distinct non-empty hit MPN is collected with an exact, case-sensitive comparison, in
  // distributor order.
  for (const Json& hit : hits) {
    std::string hit_mpn = hit_text(hit, "mpn");
    if (!hit_mpn.empty() && std::find(result.variants.begin(), result.variants.end(), hit_mpn) == result.variants.end())
      result.variants.push_back(hit_mpn);
  }
  if (hits.empty()) return result;
  // The pointer stays valid because hits lives until the function returns. The first hit whose MPN
  // equals the requested one ignoring ASCII case wins.
  const Json* chosen = &hits.front();
  for (const Json& hit : hits)
    if (ascii_lower(hit_text(hit, "mpn")) == ascii_lower(mpn)) {
      chosen = &hit;
      break;
    }

  KeptCopy kept;
  std::optional<std::string> description;
  (void)update_info_if_changed(
      dir, mpn, InfoWriter::Enrich,
      [&](Json& record) {
        // Description precedence: an existing one of at least kKeptDescription trimmed bytes is
        // kept. Otherwise a long enough cleaned hit description replaces it. Otherwise a shorter,
        // non-blank existing one is only reported. The lambda returns whether the record now
        // differs from its state on entry.
        const Json before = record;
        const std::string* current = json_string(record, "description");
        if (current && trim(*current).size() >= kKeptDescription) {
          description = *current;
        } else if (std::string cleaned = clean_hit_description(hit_text(*chosen, "description"));
                   cleaned.size() >= kKeptDescription) {
          record["description"] = cleaned;
          description = cleaned;
          result.description_set = true;
        } else if (current && !trim(*current).empty()) {
          description = *current;
        }
        // These fields are filled only when absent or empty; a value already present is never
        // overwritten.
        for (const char* key : {"manufacturer", "image_url", "datasheet_url", "product_url"}) {
          const std::string* have = json_string(record, key);
          std::string value = hit_text(*chosen, key);
          if ((!have || have->empty()) && !value.empty()) record[key] = value;
        }
        return record != before;
      },
      &kept, now);
  // A copy that the info update set aside is reported with info.json as its file.
  if (kept) result.kept_aside.emplace_back(dir / "info.json", *kept);
  result.description = description;

  const fs::path stock_file = dir / "stock.json";
  auto [vendor, entry] = stock_entry_for_hit(*chosen);
  // checked_at is a fixed text, not a time. Each run the merge overwrites the top-level
  // "checked_at" and "source" and updates the chosen vendor's entry member by member.
  Json snapshot = {{"checked_at", "via ruvo-parts-search"}, {"source", "ruvo-parts-search"}, {vendor, entry}};
  // Read and written under the file's lock: the agent may edit the same
  // file (a vendor part number) while a dashboard kick enriches the chip.
  auto written = locked_update(stock_file, [&]() -> Status {
    Json existing = Json::object();
    JsonFile current = read_json_file(stock_file);
    if (auto* value = std::get_if<Json>(&current)) existing = *value;
    // An unreadable stock.json is copied aside before it is overwritten; if the copy fails, the
    // lambda returns an error and nothing is written. Any other non-Json state of read_json_file
    // starts the merge from an empty object.
    if (std::holds_alternative<JsonFileInvalid>(current)) {
      auto copy = keep_copy_aside(stock_file, now, 0666);
      // An unreadable file nobody could recover is left alone.
      if (!copy) return Error("stock.json is unreadable and could not be kept aside");
      result.kept_aside.emplace_back(stock_file, *copy);
    }
    return write_json_file(stock_file, merged_stock(existing, snapshot));
  });
  // Only success is recorded; the error of the locked update is dropped.
  result.stock_written = written.ok();
  return result;
}

Result<KeptCopy> set_description(const fs::path& root, const std::string& mpn, const std::string& text,
                                 std::uint64_t now) {
  const fs::path dir = chip_dir(root, mpn);
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return Error(fmt::format("no chip directory at {} — heartbeat or import once first to create it", dir.string()));
  KeptCopy kept;
  // The text replaces the description unconditionally, with no trimming or length check.
  auto written = update_info(dir, mpn, InfoWriter::Describe, [&](Json& record) { record["description"] = text; },
                             &kept, now);
  if (!written) return written.error();
  return kept;
}

}  // namespace pw
