/*
 * Merges two engineers' versions of a chip's JSON side files by their content, and sorts library
 * paths into kinds for the callers. file_kind classifies an "<MPN>/<name>" path, and
 * merge_side_file dispatches on that kind: a record gets a three-way merge by key (merge_objects),
 * with its two list members unioned in time order; a provenance map gets a union that keeps the
 * later fetched_at; a fetch log gets a time-ordered union; a stock snapshot keeps the later
 * checked_at. Each merge ends in render, which returns a side's exact bytes when the merged value
 * equals that side. If either side fails to parse, the result is a conflict carrying this side's
 * bytes.
 */
#include "library_sync/side_file_merge.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "core/content_hash.h"
#include "core/json_text.h"
#include "library/chip_layout.h"
#include "sourcing/chain_entry.h"

namespace pw::library_sync {

namespace {

// Matches a name against what the program generates for a chip: six fixed per-chip names, two
// shared thumbnail markers, 3D iso PNGs, and symbol and footprint SVGs, including per-variant and
// other-origin previews. Any name not matched here falls to Other in file_kind.
bool is_derived(std::string_view mpn, std::string_view name) {
  for (const std::string& fixed :
       {chip_file::thumbs_json(mpn), chip_file::validation_status(mpn), chip_file::tally_result(mpn),
        chip_file::extraction_result(mpn), chip_file::symbol_extracted(mpn), chip_file::footprint_extracted(mpn)})
    if (name == fixed) return true;
  if (name == chip_file::kThumbErrors || name == chip_file::kThumbPending) return true;
  // The 3D views (-3d-iso[-yup][-lg].png) and the symbol and footprint
  // pictures with their per-variant previews.
  if (name.starts_with(chip_file::named(mpn, "-3d-iso")) && name.ends_with(".png")) return true;
  for (std::string_view kind : {"symbol", "footprint"}) {
    // The stem is named(mpn, "-") followed by the kind, so "<stem>.<anything>.svg" counts as a
    // per-variant preview.
    std::string stem = chip_file::named(mpn, "-") + std::string(kind);
    if (name == chip_file::kind_svg(mpn, kind)) return true;
    if (name.starts_with(stem + ".") && name.ends_with(".svg")) return true;
    // A converter's pictures of another library, "<MPN>.<origin>-<kind>.svg".
    if (name.starts_with(chip_file::named(mpn, ".")) && name.ends_with("-" + std::string(kind) + ".svg")) return true;
  }
  return false;
}

// No text, as when there is no common ancestor, gives nullopt; otherwise the result is whatever
// parse_json makes of it.
std::optional<Json> parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_json(*text);
}

std::string pretty(const Json& value) { return to_pretty_json(value) + "\n"; }

// The result as bytes: a side's own bytes when the value is that side's.
std::string render(const Json& merged, const Json& ours, const std::string& ours_text, const Json& theirs,
                   const std::string& theirs_text) {
  // Values are compared, not text. A merge that adds nothing to one side therefore returns that
  // side's bytes verbatim, so its formatting survives and git sees no change for it.
  if (merged == ours) return ours_text;
  if (merged == theirs) return theirs_text;
  return pretty(merged);
}

// The time an element sorts by; elements without one keep the time of the
// element before them in their own list, so they stay where they were.
std::vector<long long> element_times(const Json& array, bool ledger) {
  std::vector<long long> times;
  // Starting at 0 puts leading untimed elements before every timed one. Example: times [5, none,
  // 3] become [5, 5, 3].
  long long previous = 0;
  for (const auto& e : array) {
    std::optional<std::uint64_t> at;
    if (ledger) {
      if (auto entry = chain_entry_from_json(e)) at = entry->at;
    } else if (e.is_object()) {
      at = json_uint(e, "at");
    }
    if (at) previous = static_cast<long long>(*at);
    times.push_back(previous);
  }
  return times;
}

// The same element: for the ledger, equal time, source, outcome and note;
// otherwise equal JSON.
bool same_element(const Json& a, const Json& b, bool ledger) {
  if (ledger) {
    auto ea = chain_entry_from_json(a), eb = chain_entry_from_json(b);
    // Ledger entries compare on four fields only, so entries that differ elsewhere still count as
    // one. If only one side parses as an entry, the two differ; if neither does, plain JSON
    // equality decides.
    if (ea && eb) return ea->at == eb->at && ea->source == eb->source && ea->outcome == eb->outcome && ea->note == eb->note;
    if (ea || eb) return false;
  }
  return a == b;
}

// Both lists' elements, each once (an element a side holds twice stays
// twice), in time order; this side first among equal times.
Json union_in_time_order(const Json& ours, const Json& theirs, bool ledger) {
  struct Item {
    long long at;
    const Json* value;
  };
  std::vector<Item> items;
  auto ours_times = element_times(ours, ledger), theirs_times = element_times(theirs, ledger);
  for (std::size_t i = 0; i < ours.size(); ++i) items.push_back({ours_times[i], &ours[i]});
  // used lets each of our elements absorb at most one of theirs. Ours [A, A] with theirs [A] gives
  // [A, A]; ours [A] with theirs [A, A] also gives [A, A], because the second A finds no unused
  // match.
  std::vector<bool> used(ours.size(), false);
  for (std::size_t j = 0; j < theirs.size(); ++j) {
    bool matched = false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (used[i] || !same_element(ours[i], theirs[j], ledger)) continue;
      used[i] = true;
      matched = true;
      break;
    }
    if (!matched) items.push_back({theirs_times[j], &theirs[j]});
  }
  // stable_sort keeps insertion order on ties, and ours were inserted first, so this side leads
  // among equal times. Example: ours at [1, 3] and theirs at [2] give [ours 1, theirs 2, ours 3].
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
  Json merged = Json::array();
  for (const auto& item : items) merged.push_back(*item.value);
  return merged;
}

// A discarded value marks a missing member, distinct from an explicit null, so a deleted key and a
// key set to null differ.
const Json kAbsent = Json(Json::value_t::discarded);

const Json& member(const Json& object, const std::string& key) {
  if (!object.is_object()) return kAbsent;
  auto it = object.find(key);
  return it == object.end() ? kAbsent : *it;
}

// Three-way merge of two objects by key. Conflicts keep this side's value
// and add {"key", "other_value"} to `conflicts`.
Json merge_objects(const Json& base, const Json& ours, const Json& theirs, const std::string& prefix,
                   Json& conflicts, std::vector<std::string>& kept) {
  Json merged = ours;
  std::vector<std::string> keys;
  // Keys come from all three sides, so a key deleted on either side is still visited.
  for (const Json* side : {&ours, &theirs, &base})
    if (side->is_object())
      for (auto it = side->begin(); it != side->end(); ++it)
        if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) keys.push_back(it.key());
  for (const auto& key : keys) {
    const Json& b = member(base, key);
    const Json& o = member(ours, key);
    const Json& t = member(theirs, key);
    auto present = [](const Json& v) { return !v.is_discarded(); };
    auto same = [&](const Json& x, const Json& y) {
      return present(x) == present(y) && (!present(x) || x == y);
    };
    auto take = [&](const Json& v) {
      if (present(v)) merged[key] = v;
      else merged.erase(key);
    };
    // At the top level only, these two lists are unioned and the base plays no part, so entries
    // appended on both sides all survive, and an entry either side still holds stays.
    if (prefix.empty() && (key == "fetched_via_chain" || key == "sync_conflicts") &&
        (o.is_array() || !present(o)) && (t.is_array() || !present(t))) {
      Json union_ = union_in_time_order(present(o) ? o : Json::array(), present(t) ? t : Json::array(),
                                        key == "fetched_via_chain");
      // If neither side has the key, it stays absent rather than becoming an empty list.
      if (present(o) || present(t)) merged[key] = union_;
      continue;
    }
    // Ours stands when both sides agree or theirs is unchanged from base. Example: base 1, ours 2,
    // theirs 1 keeps 2.
    if (same(o, t) || same(t, b)) continue;  // ours stands
    // Only theirs changed, so its state is taken, and a deletion removes the key.
    if (same(o, b)) {
      take(t);
      continue;
    }
    // Both sides changed a nested object, so merge_objects recurses with a dotted prefix and
    // conflicts name the full path, such as "a.b".
    if (o.is_object() && t.is_object() && (b.is_object() || !present(b))) {
      merged[key] = merge_objects(present(b) ? b : Json::object(), o, t, prefix + key + ".", conflicts, kept);
      continue;
    }
    // A true conflict: ours is already in merged, and theirs is recorded, as null when theirs
    // deleted the key.
    kept.push_back(prefix + key);
    conflicts.push_back(Json{{"key", prefix + key}, {"other_value", present(t) ? t : Json(nullptr)}});
  }
  return merged;
}

MergedText conflict(const std::string& ours) { return MergedText{ours, true, {}}; }

MergedText merge_record(const std::optional<Json>& base, const Json& o, const std::string& ours_text, const Json& t,
                        const std::string& theirs_text) {
  MergedText out;
  Json conflicts = Json::array();
  // A missing or non-object base acts as empty. Then any key both sides hold with different values
  // conflicts, unless both values are objects, which are merged recursively.
  Json b = base && base->is_object() ? *base : Json::object();
  Json merged = merge_objects(b, o, t, "", conflicts, out.kept_this_side);
  if (!conflicts.empty()) {
    // New conflict records join any earlier sync_conflicts through the same union, so a record
    // identical to one already there is not added twice.
    const Json& earlier = member(merged, "sync_conflicts");
    merged["sync_conflicts"] = union_in_time_order(earlier.is_array() ? earlier : Json::array(), conflicts, false);
  }
  out.text = render(merged, o, ours_text, t, theirs_text);
  return out;
}

// A union by file name. A name only theirs holds is added. Where both differ, theirs replaces ours
// only if its fetched_at is strictly greater, so ties and records without fetched_at keep ours.
// Example: ours 100, theirs 200 takes theirs. This merge never reports a conflict.
MergedText merge_provenance(const Json& o, const std::string& ours_text, const Json& t, const std::string& theirs_text) {
  Json merged = o;
  for (auto it = t.begin(); it != t.end(); ++it) {
    auto mine = merged.find(it.key());
    if (mine == merged.end()) {
      merged[it.key()] = it.value();
      continue;
    }
    if (*mine == it.value()) continue;
    auto at = [](const Json& record) { return record.is_object() ? json_uint(record, "fetched_at").value_or(0) : 0; };
    if (at(it.value()) > at(*mine)) *mine = it.value();
  }
  return MergedText{render(merged, o, ours_text, t, theirs_text), false, {}};
}

MergedText merge_stock(const std::optional<Json>& base, const Json& o, const std::string& ours_text, const Json& t,
                       const std::string& theirs_text) {
  auto when = [](const Json& v) -> std::optional<long long> {
    const Json& c = member(v, "checked_at");
    if (c.is_number_integer()) return c.get<long long>();
    if (c.is_string()) return stock_checked_at(c.get<std::string>());
    return std::nullopt;
  };
  auto wo = when(o), wt = when(t);
  // When both checked_at values are readable and differ, the later snapshot wins whole, as its own
  // bytes.
  if (wo && wt && *wo != *wt) return MergedText{*wt > *wo ? theirs_text : ours_text, false, {}};
  // Otherwise theirs is taken only when ours equals the base and theirs differs; in every other
  // case ours stands.
  if (base && *base == o && o != t) return MergedText{theirs_text, false, {}};
  return MergedText{ours_text, false, {}};
}

}  // namespace

FileKind file_kind(std::string_view path) {
  auto slash = path.find('/');
  // Only paths exactly one folder deep are chip files: "ABC/info.json" gives mpn "ABC", while
  // "info.json", "/x" and "ABC/sub/x" are Other.
  if (slash == std::string_view::npos || slash == 0) return FileKind::Other;
  std::string_view mpn = path.substr(0, slash), name = path.substr(slash + 1);
  if (name.find('/') != std::string_view::npos) return FileKind::Other;
  if (name == chip_file::kInfo) return FileKind::ChipRecord;
  if (name == chip_file::kStock) return FileKind::Stock;
  if (name == chip_file::provenance(mpn)) return FileKind::Provenance;
  if (name == chip_file::fetch_log(mpn)) return FileKind::FetchLog;
  if (is_derived(mpn, name)) return FileKind::Derived;
  return FileKind::Other;
}

bool is_side_file(FileKind kind) {
  return kind == FileKind::ChipRecord || kind == FileKind::Provenance || kind == FileKind::FetchLog ||
         kind == FileKind::Stock;
}

MergedText merge_side_file(FileKind kind, const std::optional<std::string>& base, const std::string& ours,
                           const std::string& theirs) {
  // Byte-identical sides skip parsing, so identical files pass even when they are not valid JSON.
  if (ours == theirs) return MergedText{ours, false, {}};
  auto o = parse_json(ours), t = parse_json(theirs);
  // Only the two sides must parse. A base that fails to parse acts as no base.
  auto b = parse(base);
  switch (kind) {
    case FileKind::ChipRecord:
      if (!o || !t || !o->is_object() || !t->is_object()) return conflict(ours);
      return merge_record(b, *o, ours, *t, theirs);
    case FileKind::Provenance:
      if (!o || !t || !o->is_object() || !t->is_object()) return conflict(ours);
      return merge_provenance(*o, ours, *t, theirs);
    case FileKind::FetchLog: {
      if (!o || !t || !o->is_array() || !t->is_array()) return conflict(ours);
      Json merged = union_in_time_order(*o, *t, false);
      return MergedText{render(merged, *o, ours, *t, theirs), false, {}};
    }
    case FileKind::Stock:
      if (!o || !t || !o->is_object() || !t->is_object()) return conflict(ours);
      return merge_stock(b, *o, ours, *t, theirs);
    default:
      // Derived and Other files keep this side here. The callers in this document divert those
      // kinds before they call this function.
      return MergedText{ours, false, {}};
  }
}

// Counts through the union: the entries of after left unmatched one-for-one in before are what the
// union adds. Example: before [A, B] and after [A, B, C] give 3 − 2 = 1. A missing or unreadable
// file counts as an empty ledger. The union always holds all of before, so the subtraction cannot
// go below zero.
std::size_t new_ledger_entries(const std::optional<std::string>& before, const std::optional<std::string>& after) {
  auto ledger = [](const std::optional<std::string>& text) {
    auto value = parse(text);
    if (!value || !value->is_object()) return Json::array();
    const Json& chain = member(*value, "fetched_via_chain");
    return chain.is_array() ? chain : Json::array();
  };
  Json old_entries = ledger(before), new_entries = ledger(after);
  Json both = union_in_time_order(old_entries, new_entries, true);
  return both.size() - old_entries.size();
}

std::string conflict_copy_name(std::string_view name, std::string_view content) {
  // Identical content gives an identical name, so keeping the same version aside twice rewrites
  // one file.
  return fmt::format("{}.sync-conflict-{:016x}", name, content_hash(content));
}

std::optional<long long> stock_checked_at(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string copy(text);
  int n = 0;
  // %n records how many characters were consumed, so the date must take exactly ten. Any other
  // text is accepted only if it is all digits and under 18 digits long, which always fits a long
  // long for stoll.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3 || n != 10) {
    // A plain number of seconds.
    if (!copy.empty() && std::all_of(copy.begin(), copy.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        copy.size() < 18)
      return std::stoll(copy);
    return std::nullopt;
  }
  std::string_view rest = text.substr(10);
  long long offset = 0;
  // After the date, an optional 'T' or space starts hh:mm, followed by an optional :ss, an
  // optional fraction that is skipped, and an optional ±hh:mm or ±hhmm offset. Without a time part
  // the instant is midnight UTC.
  if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) {
    int m = 0;
    std::string time(rest.substr(1));
    if (std::sscanf(time.c_str(), "%2d:%2d%n", &h, &mi, &m) < 2) return std::nullopt;
    rest = rest.substr(1 + m);
    if (!rest.empty() && rest[0] == ':') {
      std::string sec(rest.substr(1));
      int k = 0;
      if (std::sscanf(sec.c_str(), "%2d%n", &s, &k) < 1) return std::nullopt;
      rest = rest.substr(1 + k);
    }
    if (!rest.empty() && rest[0] == '.') {
      rest = rest.substr(1);
      while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest = rest.substr(1);
    }
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
      int oh = 0, om = 0;
      std::string zone(rest.substr(1));
      if (std::sscanf(zone.c_str(), "%2d:%2d", &oh, &om) < 1 && std::sscanf(zone.c_str(), "%2d%2d", &oh, &om) < 1)
        return std::nullopt;
      // The offset is subtracted at the end to give UTC: "+02:00" gives 7200, so 12:00+02:00
      // becomes 10:00 UTC.
      offset = (rest[0] == '+' ? 1 : -1) * (oh * 3600LL + om * 60LL);
    }
  }
  // A seconds value of 60 admits a leap second. The day is only checked against 31, and timegm
  // rolls a day past a month's end into the next month.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<long long>(timegm(&tm)) - offset;
}

}  // namespace pw::library_sync
