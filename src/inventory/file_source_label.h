// Where a chip's files of one kind came from, in words for the dashboard's
// badges and tooltips: from the file's provenance record when there is one,
// else from the chip's own notes, else from the first success in its ledger.
#pragma once

#include <string>
#include <string_view>

#include "core/json_text.h"

namespace pw {

// The kinds the dashboard names a source for, with the file-name endings
// that belong to each.
enum class FileKind { Step, Kicad, Altium, Fusion, Pdf };

struct FileSourceLabels {
  std::string step, kicad, altium, fusion, pdf;
};

// `provenance` is the chip's provenance map (file name to record), `info` its
// info.json (only `sym_source`, `mod_source`, `altium_source`,
// `fusion_source`, `datasheet_source` and `fetched_via_chain` are read) and
// `step_source` the record's STEP source ("—" when unknown). Never empty:
// without any trace the label says so.
std::string file_source_label(FileKind kind, const Json& provenance, const Json& info, std::string_view step_source);

FileSourceLabels file_source_labels(const Json& provenance, const Json& info, std::string_view step_source);

// The host of an absolute URL without a leading "www.", lower-cased; empty
// when the text is not an absolute URL with a host.
std::string url_site(std::string_view url);

}  // namespace pw
