/*
 * Builds a short text naming where one kind of a chip's files came from. It first looks through
 * the provenance map for entries whose names end with one of that kind's endings, and takes the
 * first non-empty label made from a record's origin word, discovery word and URL host. If none
 * gives a label, it falls back to the kind's own field in info.json, then to the first successful
 * source in the fetch ledger, then to a fixed text saying nothing was recorded.
 */
#include "inventory/file_source_label.h"

#include <array>
#include <vector>

#include "core/text.h"
#include "core/url.h"

namespace pw {

namespace {

// Matched with a case-sensitive ends_with, so a name ending ".STEP" or ".stp" does not count as a
// STEP file.
std::vector<std::string_view> endings(FileKind kind) {
  switch (kind) {
    case FileKind::Step: return {".step"};
    case FileKind::Kicad: return {".kicad_sym", ".kicad_mod"};
    case FileKind::Altium: return {".SchLib", ".PcbLib", ".IntLib"};
    case FileKind::Fusion: return {".lbr"};
    case FileKind::Pdf: return {".pdf"};
  }
  return {};
}

// Gives an empty view when the value is not an object, lacks the key, or holds a non-string.
// Otherwise the view points into the Json and lives only as long as it does.
std::string_view string_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

// A provenance word as the label compares it: trimmed, lower-cased, and
// "unknown" the same as nothing.
std::string provenance_word(const Json& record, const char* key) {
  std::string word = ascii_lower(trim(string_member(record, key)));
  return word == "unknown" ? std::string() : word;
}

std::string label_from_record(const Json& record) {
  const std::string made = provenance_word(record, "content_origin");
  const std::string found = provenance_word(record, "discovery_source");
  const std::string site = url_site(string_member(record, "url"));
  auto either = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (made == w || found == w) return true;
    return false;
  };
  if (either({"ruvo-wiki"})) return site.empty() ? "Ruvo Wiki" : "Ruvo Wiki · " + site;
  if (either({"kicad", "kicad-library", "kicad_community"})) return "KiCad standard library";
  if (either({"manufacturer", "mfr", "vendor"}))
    return site.empty() ? "manufacturer (site unrecorded)" : "manufacturer · " + site;
  // With a site known, the origin word wins over the discovery word.
  if ((!made.empty() || !found.empty()) && !site.empty()) return (made.empty() ? found : made) + " · " + site;
  if (!made.empty()) return !found.empty() && found != made ? made + " (via " + found + ")" : made;
  if (!found.empty()) return found;
  return site;
}

// What the chip's own record says, unless it says nothing useful.
std::string fallback_field(FileKind kind, const Json& info, std::string_view step_source) {
  std::string_view value;
  switch (kind) {
    case FileKind::Step: value = step_source; break;
    case FileKind::Kicad:
      // The symbol's source comes first; the footprint's is read only when the symbol gives none.
      value = string_member(info, "sym_source");
      if (value.empty()) value = string_member(info, "mod_source");
      break;
    case FileKind::Altium: value = string_member(info, "altium_source"); break;
    case FileKind::Fusion: value = string_member(info, "fusion_source"); break;
    case FileKind::Pdf: value = string_member(info, "datasheet_source"); break;
  }
  std::string_view s = trim(value);
  // Dashes, "none" in any case, and "not_available" all count as nothing said.
  if (s.empty() || s == "-" || s == "—" || ascii_lower(s) == "none" || s == "not_available") return {};
  return std::string(s);
}

// The source of the first ledger entry that reads as a success.
std::string ledger_success_source(const Json& info) {
  if (!info.is_object()) return {};
  auto chain = info.find("fetched_via_chain");
  if (chain == info.end() || !chain->is_array()) return {};
  for (const auto& entry : *chain) {
    if (!entry.is_object()) continue;
    std::string outcome = ascii_lower(string_member(entry, "outcome"));
    // The outcome is lower-cased first, so "OK (cached)" counts as a success. A success with no
    // source is passed over and the search goes on.
    bool success = contains(outcome, "ok") || contains(outcome, "success") || outcome == "got it";
    std::string_view source = string_member(entry, "source");
    if (success && !source.empty()) return std::string(source);
  }
  return {};
}

}  // namespace

std::string url_site(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return {};
  std::string host = std::move(parsed->host);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// A provenance value that is not an object skips straight to the chip's own fields.
std::string file_source_label(FileKind kind, const Json& provenance, const Json& info, std::string_view step_source) {
  if (provenance.is_object()) {
    const auto wanted = endings(kind);
    for (const auto& [name, record] : provenance.items()) {
      bool matches = false;
      // Any one ending is enough: a KiCad label may come from a ".kicad_sym" or a ".kicad_mod"
      // entry.
      for (std::string_view end : wanted) matches = matches || name.ends_with(end);
      if (!matches || !record.is_object()) continue;
      if (std::string label = label_from_record(record); !label.empty()) return label;
    }
  }
  if (std::string field = fallback_field(kind, info, step_source); !field.empty()) return field;
  if (std::string source = ledger_success_source(info); !source.empty()) return source;
  return "not recorded — refetch to capture it";
}

FileSourceLabels file_source_labels(const Json& provenance, const Json& info, std::string_view step_source) {
  return {file_source_label(FileKind::Step, provenance, info, step_source),
          file_source_label(FileKind::Kicad, provenance, info, step_source),
          file_source_label(FileKind::Altium, provenance, info, step_source),
          file_source_label(FileKind::Fusion, provenance, info, step_source),
          file_source_label(FileKind::Pdf, provenance, info, step_source)};
}

}  // namespace pw
