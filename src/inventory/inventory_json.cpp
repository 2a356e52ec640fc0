/*
 * Writes the inventory's compact JSON by appending literal keys and values to one string, with no
 * JSON tree in between. append_record fixes each record's keys and their order.
 * to_compact_json(record) writes one record, while to_compact_json(summary) and library_json both
 * wrap records in the same opening, commas and totals. A library assembled from cached record
 * texts therefore comes out byte for byte like one written from the records. The piecewise
 * opening, record and closing functions let a caller keep the text and rewrite it only from a
 * changed record onward.
 */
#include "inventory/inventory_json.h"

#include <type_traits>


namespace pw {

namespace {

void append_string(std::string& out, std::string_view s) { append_json_string(out, s); }

void append_bool(std::string& out, bool v) { out.append(v ? "true" : "false"); }

template <class T>
void append_optional(std::string& out, const std::optional<T>& v) {
  // An empty optional writes null. A bool writes true or false, and any other type goes through
  // append_string, so T must convert to a string view.
  if (!v) {
    out.append("null");
  } else if constexpr (std::is_same_v<T, bool>) {
    append_bool(out, *v);
  } else {
    append_string(out, *v);
  }
}

void append_strings(std::string& out, const std::vector<std::string>& items) {
  // A comma precedes every item but the first; an empty vector writes [].
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_string(out, items[i]);
  }
  out.push_back(']');
}

void append_sources(std::string& out, const std::vector<SourceEntry>& entries) {
  out.push_back('[');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SourceEntry& e = entries[i];
    if (i) out.push_back(',');
    out.append("{\"method\":");
    append_string(out, e.method);
    out.append(",\"label\":");
    append_string(out, e.label);
    out.append(",\"current\":");
    append_bool(out, e.current);
    out.append(",\"thumb\":");
    append_bool(out, e.thumb);
    out.push_back('}');
  }
  out.push_back(']');
}

void append_record(std::string& out, const ChipRecord& r) {
  // Keys in the declared order of to_ordered_json.
  out.append("{\"mpn\":");
  append_string(out, r.mpn);
  out.append(",\"vendor\":");
  append_string(out, r.vendor);
  out.append(",\"package\":");
  append_string(out, r.package);
  out.append(",\"family\":");
  append_string(out, r.family);
  // Every key after mpn carries its leading comma inside the literal, so a record needs no
  // separator logic of its own.
  auto flag = [&](const char* key, bool v) {
    out.append(key);
    append_bool(out, v);
  };
  flag(",\"fully_bundled\":", r.fully_bundled);
  flag(",\"has_step\":", r.has_step);
  flag(",\"has_sym\":", r.has_sym);
  flag(",\"has_mod\":", r.has_mod);
  flag(",\"has_altium_sch\":", r.has_altium_sch);
  flag(",\"has_altium_pcb\":", r.has_altium_pcb);
  flag(",\"has_altium_intlib\":", r.has_altium_intlib);
  flag(",\"has_altium\":", r.has_altium);
  flag(",\"altium_not_available\":", r.altium_not_available);
  flag(",\"has_fusion_lbr\":", r.has_fusion_lbr);
  flag(",\"fusion_not_available\":", r.fusion_not_available);
  flag(",\"has_pdf\":", r.has_pdf);
  out.append(",\"pdf_count\":");
  append_json_integer(out, r.pdf_count);
  flag(",\"has_info\":", r.has_info);
  flag(",\"has_thumb_symbol\":", r.has_thumb_symbol);
  out.append(",\"sym_rev\":");
  append_json_integer(out, r.sym_rev);
  flag(",\"has_thumb_footprint\":", r.has_thumb_footprint);
  flag(",\"has_thumb_chip3d\":", r.has_thumb_chip3d);
  flag(",\"has_thumb_chip3d_yup\":", r.has_thumb_chip3d_yup);
  out.append(",\"inferred_up_axis\":");
  append_string(out, r.inferred_up_axis);
  out.append(",\"chosen_up_axis\":");
  append_string(out, r.chosen_up_axis);
  out.append(",\"step_source\":");
  append_string(out, r.step_source);
  out.append(",\"size_bytes\":");
  append_json_integer(out, r.size_bytes);
  out.append(",\"files\":");
  append_strings(out, r.files);
  out.append(",\"info\":");
  // info, stock, file_provenance and thumb_errors are appended as their text() unchanged, so each
  // text must already be one complete JSON value; nothing here escapes or checks it.
  out.append(r.info.text());
  out.append(",\"stock\":");
  out.append(r.stock.text());
  out.append(",\"authoritative_footprint_svg\":");
  append_optional(out, r.authoritative_footprint_svg);
  out.append(",\"authoritative_footprint_svg_source\":");
  append_optional(out, r.authoritative_footprint_svg_source);
  out.append(",\"validation_status\":");
  append_optional(out, r.validation_status);
  out.append(",\"validation_variants\":");
  append_strings(out, r.validation_variants);
  flag(",\"pin1_signed\":", r.pin1_signed);
  out.append(",\"pin1_corner\":");
  append_optional(out, r.pin1_corner);
  out.append(",\"pin1_signed_at\":");
  append_optional(out, r.pin1_signed_at);
  out.append(",\"pin1_measure_ok\":");
  append_optional(out, r.pin1_measure_ok);
  out.append(",\"fp_pin1_corner\":");
  append_optional(out, r.fp_pin1_corner);
  out.append(",\"file_provenance\":");
  out.append(r.file_provenance.text());
  out.append(",\"symbol_sources\":");
  append_sources(out, r.symbol_sources);
  out.append(",\"footprint_sources\":");
  append_sources(out, r.footprint_sources);
  out.append(",\"thumb_errors\":");
  out.append(r.thumb_errors.text());
  const FileSourceLabels& l = r.source_labels;
  out.append(",\"source_labels\":{\"step\":");
  append_string(out, l.step);
  out.append(",\"kicad\":");
  append_string(out, l.kicad);
  out.append(",\"altium\":");
  append_string(out, l.altium);
  out.append(",\"fusion\":");
  append_string(out, l.fusion);
  out.append(",\"pdf\":");
  append_string(out, l.pdf);
  // Closes source_labels and then the record itself.
  out.append("}}");
}

}  // namespace

std::string to_compact_json(const ChipRecord& record) {
  // Written into a buffer kept per thread, then copied once at its size: a
  // record of a few kilobytes would otherwise grow its string many times.
  thread_local std::string buffer;
  buffer.clear();
  append_record(buffer, record);
  // buffer is thread_local, not a local, so this return copies it and the buffer keeps its
  // capacity for the next record written on this thread.
  return buffer;
}

namespace {

void append_totals(std::string& out, const LibraryTotals& totals) {
  // The leading ] closes the chips array, so the totals must come straight after the last record;
  // the final } closes the whole object.
  out.append("],\"total_size\":");
  append_json_integer(out, totals.total_size);
  out.append(",\"fully_count\":");
  append_json_integer(out, totals.fully_count);
  out.append(",\"stub_count\":");
  append_json_integer(out, totals.stub_count);
  out.push_back('}');
}

}  // namespace

std::string to_compact_json(const InventorySummary& s) {
  std::string out;
  // Reserves about 8 KiB per record plus one spare; for 3 chips that is 32768 bytes. This is only
  // a guess, and a longer text still grows the string.
  out.reserve(8192 * (s.chips.size() + 1));
  out.append("{\"chips\":[");
  for (std::size_t i = 0; i < s.chips.size(); ++i) {
    if (i) out.push_back(',');
    append_record(out, s.chips[i]);
  }
  append_totals(out, LibraryTotals{s.total_size, s.fully_count, s.stub_count});
  return out;
}

void append_library_opening(std::string& out) { out.append("{\"chips\":["); }

void append_library_record(std::string& out, const std::string& record, bool first) {
  // first is true only for the opening record, so records are separated by exactly one comma with
  // none before the first.
  if (!first) out.push_back(',');
  out.append(record);
}

void append_library_closing(std::string& out, const LibraryTotals& totals) { append_totals(out, totals); }

std::string library_json(const std::vector<const std::string*>& chip_texts, const LibraryTotals& totals) {
  // 128 bytes allow for the opening and the totals, and each record adds one for its comma.
  // Records of 1000 and 2000 bytes reserve 128 + 1001 + 2001 = 3130.
  std::size_t size = 128;
  for (const std::string* text : chip_texts) size += text->size() + 1;
  std::string out;
  out.reserve(size);
  append_library_opening(out);
  for (std::size_t i = 0; i < chip_texts.size(); ++i) append_library_record(out, *chip_texts[i], i == 0);
  // The same append_totals as the summary writer, which keeps the two outputs identical.
  append_totals(out, totals);
  return out;
}

}  // namespace pw
