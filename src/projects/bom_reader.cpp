#include "projects/bom_reader.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "core/delimited_text.h"
#include "core/file_io.h"
#include "library/library_root.h"

namespace pw {

namespace {

// Records looked at for the header row: exports may put a title block above it.
constexpr std::size_t kHeaderSearchRows = 30;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// "Mfr. Part #" and "MFR_PN" compare as "mfrpart#" and "mfrpn".
std::string header_key(std::string_view header) {
  std::string key;
  for (char c : lower(trim(header)))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#') key += c;
  return key;
}

// How strongly a header names the manufacturer part number: 1 is certain,
// 2 is "Part Number" (which may be the maker's or an in-house one), 3 is
// "Value", a last resort that holds an MPN only in some BOMs. 0: no match.
int header_rank(std::string_view header) {
  static const std::set<std::string> certain{
      "mpn",         "manufacturerpartnumber", "manufacturerpart#", "manufacturerpartno", "manufacturerpn",
      "manufacturerno", "mfrpartnumber",      "mfrpart#",          "mfrpartno",          "mfrpn",
      "mfrno",       "mfgpartnumber",          "mfgpart#",          "mfgpartno",          "mfgpn",
      "mfgno"};
  static const std::set<std::string> likely{"partnumber", "part#", "partno"};
  const std::string key = header_key(header);
  if (certain.count(key)) return 1;
  if (likely.count(key)) return 2;
  if (key == "value") return 3;
  return 0;
}

bool same_name(std::string_view a, std::string_view b) { return lower(trim(a)) == lower(trim(b)); }

// Cells that mark a whole row as not fitted, wherever they stand.
bool cell_marks_dnp(std::string_view cell) {
  static const std::array<std::string_view, 11> phrases{
      "do not populate", "do not place",  "do not fit", "do not install", "do not mount", "not populated",
      "not fitted",      "not placed",    "not mounted", "no pop",        "no fit"};
  static const std::set<std::string> words{"dnp", "dni", "dnf", "nopop", "nofit"};
  const std::string text = lower(cell);
  for (auto phrase : phrases)
    if (text.find(phrase) != std::string::npos) return true;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word += c;
    } else {
      if (words.count(word)) return true;
      word.clear();
    }
  }
  return false;
}

// Columns whose value says whether the part is fitted: a "DNP" column marks
// the row with any yes-like value, a "Populate" column with a no-like one.
enum class FitColumn { None, MarksDnp, MarksFitted };

FitColumn fit_column(std::string_view header) {
  static const std::set<std::string> dnp{"dnp", "dni", "dnf", "donotpopulate", "donotplace", "donotfit",
                                         "donotinstall", "nopop"};
  static const std::set<std::string> fitted{"populate", "populated", "fitted", "fit",  "place",  "placed",
                                            "mount",    "mounted",   "install", "installed", "stuff", "stuffed"};
  const std::string key = header_key(header);
  if (dnp.count(key)) return FitColumn::MarksDnp;
  if (fitted.count(key)) return FitColumn::MarksFitted;
  return FitColumn::None;
}

bool row_is_dnp(const DelimitedRecord& row, const std::vector<FitColumn>& fit) {
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    const std::string value = lower(trim(row.fields[i]));
    const FitColumn kind = i < fit.size() ? fit[i] : FitColumn::None;
    if (kind == FitColumn::MarksDnp && !value.empty() && value != "0" && value != "no" && value != "n" &&
        value != "false" && value != "-")
      return true;
    if (kind == FitColumn::MarksFitted && (value == "0" || value == "no" || value == "n" || value == "false"))
      return true;
    if (cell_marks_dnp(value)) return true;
  }
  return false;
}

// The MPNs of one cell: several may share it, separated by ";", "," or line
// breaks. Spreadsheet exports sometimes keep text as ="…".
std::vector<std::string> cell_mpns(std::string_view cell) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cell.size(); ++i) {
    if (i < cell.size() && cell[i] != ';' && cell[i] != ',' && cell[i] != '\n' && cell[i] != '\r') continue;
    std::string_view piece = trim(cell.substr(start, i - start));
    if (piece.size() >= 3 && piece.substr(0, 2) == "=\"" && piece.back() == '"')
      piece = trim(piece.substr(2, piece.size() - 3));
    if (!piece.empty()) out.emplace_back(piece);
    start = i + 1;
  }
  return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + fmt::format("\"{}\"", n);
  return out;
}

struct HeaderChoice {
  std::size_t row = 0;                 // index of the header record
  std::vector<std::size_t> columns;    // candidate MPN columns (the best rank found)
  int rank = 0;
};

// The first record (of the first few) that names a part-number column, with
// every column of the best rank in it; or, with `wanted`, the first record
// holding that name.
std::optional<HeaderChoice> find_header(const std::vector<DelimitedRecord>& records,
                                        const std::optional<std::string>& wanted) {
  const std::size_t limit = std::min(records.size(), kHeaderSearchRows);
  for (int acceptable = wanted ? 0 : 2; acceptable <= (wanted ? 0 : 3); ++acceptable) {
    for (std::size_t r = 0; r < limit; ++r) {
      HeaderChoice choice{r, {}, 99};
      const auto& fields = records[r].fields;
      for (std::size_t c = 0; c < fields.size(); ++c) {
        if (wanted) {
          if (same_name(fields[c], *wanted)) {
            choice.columns = {c};
            choice.rank = 0;
            return choice;
          }
          continue;
        }
        const int rank = header_rank(fields[c]);
        if (rank == 0 || rank > acceptable) continue;
        if (rank < choice.rank) {
          choice.rank = rank;
          choice.columns = {c};
        } else if (rank == choice.rank) {
          choice.columns.push_back(c);
        }
      }
      if (!choice.columns.empty()) return choice;
    }
  }
  return std::nullopt;
}

std::vector<std::string> nonempty_cells(const DelimitedRecord& record) {
  std::vector<std::string> out;
  for (const auto& f : record.fields)
    if (!trim(f).empty()) out.emplace_back(trim(f));
  return out;
}

}  // namespace

Result<BomMpns> read_bom(std::string_view text, const std::optional<std::string>& column) {
  if (text.size() >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff')))
    return Error("the BOM is UTF-16 text; export or save it as UTF-8 CSV");
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);

  // Try each separator; keep the one whose header row comes first and, on a
  // tie, splits it into the most columns.
  struct Parsed {
    char separator;
    std::vector<DelimitedRecord> records;
    std::optional<HeaderChoice> header;
  };
  std::optional<Parsed> best;
  std::optional<Parsed> widest;  // for naming the columns when no header is found
  std::optional<Error> parse_error;
  for (char separator : {',', ';', '\t'}) {
    auto records = parse_delimited(text, separator);
    if (!records) {
      if (!parse_error) parse_error = records.error();
      continue;
    }
    Parsed p{separator, std::move(*records), std::nullopt};
    p.header = find_header(p.records, column);
    auto width = [](const Parsed& x) {
      for (const auto& r : x.records)
        if (!nonempty_cells(r).empty()) return r.fields.size();
      return std::size_t{0};
    };
    if (!widest || width(p) > width(*widest)) widest = p;
    if (!p.header) continue;
    if (!best || p.header->row < best->header->row ||
        (p.header->row == best->header->row &&
         p.records[p.header->row].fields.size() > best->records[best->header->row].fields.size()))
      best = std::move(p);
  }
  // A quote left open under the separator the file really uses can still
  // parse under another one; it is the likelier fault.
  if (!best && parse_error) return *parse_error;

  if (!best) {
    std::vector<std::string> names;
    for (const auto& r : widest->records)
      if (!(names = nonempty_cells(r)).empty()) break;
    if (column)
      return Error(fmt::format("no column \"{}\" in the BOM", *column))
          .caused_by(fmt::format("its columns are: {}", names.empty() ? "(none)" : quoted_list(names)));
    return Error("no MPN column found in the BOM")
        .caused_by(
            "looked for \"MPN\", \"Manufacturer Part Number\", \"Mfr. Part #\", \"MFR_PN\", \"Part Number\" and "
            "\"Value\"")
        .caused_by(fmt::format("its columns are: {}; name the one to read with --bom-column <NAME>",
                               names.empty() ? "(none)" : quoted_list(names)));
  }

  const HeaderChoice& header = *best->header;
  const auto& header_fields = best->records[header.row].fields;
  if (header.columns.size() > 1) {
    std::vector<std::string> names;
    for (auto c : header.columns) names.emplace_back(trim(header_fields[c]));
    return Error(fmt::format("the BOM has several part-number columns: {}", quoted_list(names)))
        .caused_by("pick one with --bom-column <NAME>");
  }

  BomMpns result;
  const std::size_t mpn_column = header.columns.front();
  result.column = std::string(trim(header_fields[mpn_column]));
  result.separator = best->separator;
  result.from_value_column = header.rank == 3;
  std::vector<FitColumn> fit;
  for (const auto& h : header_fields) fit.push_back(fit_column(h));

  std::set<std::string> seen;
  for (std::size_t r = header.row + 1; r < best->records.size(); ++r) {
    const DelimitedRecord& row = best->records[r];
    if (row_is_dnp(row, fit)) {
      ++result.dnp_rows;
      continue;
    }
    const std::vector<std::string> mpns =
        mpn_column < row.fields.size() ? cell_mpns(row.fields[mpn_column]) : std::vector<std::string>{};
    if (mpns.empty()) {
      ++result.blank_rows;
      continue;
    }
    for (const auto& mpn : mpns) {
      if (!is_valid_mpn(mpn)) {
        result.rejected.push_back({mpn, row.line});
        continue;
      }
      if (seen.insert(mpn).second) result.mpns.push_back(mpn);
    }
  }
  return result;
}

Result<std::string> read_bom_file(const std::filesystem::path& file, const InputLimits& limits) {
  auto too_large = [&](const std::string& size) {
    return Error(fmt::format("{} {} the BOM size limit of {} (setting PARTWELL_BOM_MAX_MB)",
                             file.filename().string(), size, megabytes(limits.bom_max_bytes)));
  };
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > limits.bom_max_bytes) return too_large(fmt::format("holds {} bytes, over", size));
  }
  auto text = read_file_head(file, limits.bom_max_bytes + 1);
  if (!text) {
    auto opened = read_file_or_error(file);
    return opened ? Error("could not read the file") : opened.error();
  }
  if (text->size() > limits.bom_max_bytes) return too_large("is larger than");
  return std::move(*text);
}

Status check_planned_mpn_count(std::size_t count, const InputLimits& limits) {
  if (count > limits.bom_max_mpns)
    return Error(fmt::format("the plan would queue {} MPNs, over the limit of {} (setting PARTWELL_BOM_MAX_MPNS)",
                             count, limits.bom_max_mpns));
  return success();
}

}  // namespace pw
