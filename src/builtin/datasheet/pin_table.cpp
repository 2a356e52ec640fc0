/*
 * Finds pin tables in a PDF's positioned words and chooses the one for the chip's package. Each
 * page's words are grouped into lines by vertical centre, and each line into cells by wide
 * horizontal gaps. A line whose cells read as headings (a name column plus number or package
 * columns) opens a Table. Following lines are split into those columns and added as rows until a
 * caption, a wide gap, a paragraph or a long run of non-rows closes it. The Reader keeps a table
 * open across a page break, and each number column of a closed table becomes its own Pinout, which
 * choose_pinout scores against the chip's footprint and symbol.
 */
#include "builtin/datasheet/pin_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "builtin/datasheet/pin_names.h"
#include "core/text.h"

namespace pw::datasheet {

namespace {

// Words in a line are kept ordered by x0. height() is at least 1, so the thresholds built from it
// are never zero.
struct Line {
  std::vector<const PdfWord*> words;  // left to right
  double y0 = 0, y1 = 0;
  double height() const { return std::max(1.0, y1 - y0); }
};

struct Cell {
  std::string text;
  double x0 = 0, x1 = 0;
};

// Blank and zero-height words are dropped, which also keeps every word's height positive below.
// After sorting by centre, a word joins the previous line when its centre lies within 0.45 of the
// smaller height. Example: a line spanning 10–20 (centre 15) and a word spanning 12–21 (centre
// 16.5) differ by 1.5, which is under 0.45×9=4.05, so the word joins and the line grows to 10–21.
std::vector<Line> lines_of(const PdfPage& page) {
  std::vector<const PdfWord*> words;
  for (const auto& w : page.words)
    if (!trim(w.text).empty() && w.y1 > w.y0) words.push_back(&w);
  std::sort(words.begin(), words.end(), [](const PdfWord* a, const PdfWord* b) {
    double ca = (a->y0 + a->y1) / 2, cb = (b->y0 + b->y1) / 2;
    return ca != cb ? ca < cb : a->x0 < b->x0;
  });
  std::vector<Line> lines;
  for (const PdfWord* w : words) {
    double centre = (w->y0 + w->y1) / 2;
    if (!lines.empty()) {
      Line& last = lines.back();
      double last_centre = (last.y0 + last.y1) / 2;
      if (std::fabs(centre - last_centre) < 0.45 * std::min(last.height(), w->y1 - w->y0)) {
        last.words.push_back(w);
        last.y0 = std::min(last.y0, w->y0);
        last.y1 = std::max(last.y1, w->y1);
        continue;
      }
    }
    lines.push_back(Line{{w}, w->y0, w->y1});
  }
  for (auto& line : lines)
    std::sort(line.words.begin(), line.words.end(), [](const PdfWord* a, const PdfWord* b) { return a->x0 < b->x0; });
  return lines;
}

// Words closer than a wide space belong to one cell.
std::vector<Cell> cells_of(const Line& line) {
  std::vector<Cell> cells;
  const double gap = 0.8 * line.height();
  for (const PdfWord* w : line.words) {
    if (!cells.empty() && w->x0 - cells.back().x1 < gap) {
      cells.back().text += " " + w->text;
      cells.back().x1 = std::max(cells.back().x1, w->x1);
    } else {
      cells.push_back(Cell{w->text, w->x0, w->x1});
    }
  }
  return cells;
}

// Upper case, letters, digits and '#' only, footnote marks "(1)" dropped.
std::string heading_key(std::string_view text) {
  std::string t(text);
  for (std::size_t open = t.find('('); open != std::string::npos; open = t.find('(', open)) {
    std::size_t close = t.find(')', open);
    if (close == std::string::npos || close - open > 3) {
      ++open;
      continue;
    }
    t.erase(open, close - open + 1);
  }
  std::string key;
  for (char c : ascii_upper(t))
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '/') key += c;
  return key;
}

// These are matched as whole tokens from alnum_tokens. "SOT-23" gives the token SOT and matches,
// while "SOT23" is a single token and does not.
const std::array<std::string_view, 34> kPackageWords = {
    "SOIC", "SOP",  "SSOP", "TSSOP", "VSSOP", "MSOP", "QSOP",  "SOT",  "SC70", "SC88", "QFN",   "DFN",
    "SON",  "WSON", "VSON", "USON",  "TDFN",  "BGA",  "WLCSP", "CSP",  "DIP",  "PDIP", "QFP",   "LQFP",
    "TQFP", "TO",   "DPAK", "LGA",   "MLF",   "UQFN", "VQFN",  "WQFN", "HVSSOP", "DSBGA"};

std::vector<std::string> alnum_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string t;
  for (char c : ascii_upper(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      t += c;
    } else if (!t.empty()) {
      out.push_back(t);
      t.clear();
    }
  }
  if (!t.empty()) out.push_back(t);
  return out;
}

std::set<std::string> package_words(std::string_view text) {
  std::set<std::string> out;
  for (const auto& t : alnum_tokens(text))
    if (std::find(kPackageWords.begin(), kPackageWords.end(), t) != kPackageWords.end()) out.insert(t);
  return out;
}

enum class Role { Other, Number, Name, Function, Type, Package };

// Name headings are tested before number headings. Package role needs a package word and at most
// 24 characters, so a sentence that mentions a package is not taken as a heading.
Role role_of(const std::string& text) {
  const std::string k = heading_key(text);
  static const std::array<std::string_view, 14> kNumber = {"PIN",    "PINNO", "NO",     "NUMBER", "PINNUMBER",
                                                            "PIN#",   "#",     "BALL",   "BALLNO", "BALLNUMBER",
                                                            "BALLID", "PINS",  "PINNUM", "TERMINAL"};
  static const std::array<std::string_view, 8> kName = {"NAME",       "PINNAME", "SIGNAL",   "SIGNALNAME",
                                                         "SYMBOL",     "MNEMONIC", "BALLNAME", "TERMINALNAME"};
  static const std::array<std::string_view, 7> kType = {"TYPE", "I/O", "IO", "DIR", "DIRECTION", "PINTYPE", "I/OTYPE"};
  if (std::find(kName.begin(), kName.end(), k) != kName.end()) return Role::Name;
  if (std::find(kNumber.begin(), kNumber.end(), k) != kNumber.end()) return Role::Number;
  if (std::find(kType.begin(), kType.end(), k) != kType.end()) return Role::Type;
  if (k == "FUNCTION" || k == "PINFUNCTION") return Role::Function;
  if (!package_words(text).empty() && text.size() <= 24) return Role::Package;
  return Role::Other;
}

struct Column {
  Role role = Role::Other;
  std::string heading;
  double x0 = 0, x1 = 0;
};

// name and type are column indices, or -1 when absent; numbers holds the indices of number or
// package columns in left-to-right order. signature() joins the name and number headings, and
// read_page compares it to recognise a heading repeated on the next page.
struct Header {
  std::vector<Column> columns;  // left to right
  int name = -1, type = -1;
  std::vector<int> numbers;
  std::string signature() const {
    std::string s = name >= 0 ? heading_key(columns[name].heading) : "";
    for (int n : numbers) s += "|" + heading_key(columns[n].heading);
    return s;
  }
};

// A row needs 2–12 cells to be a heading row. Headings from the group row above are added only
// where they overlap no column of this row. Name, number and package headings from above are
// skipped, while Other ones such as a description are kept so their text does not fall into the
// type column. Columns are re-sorted by x0 afterwards. A header is returned only with a name (or
// function) column and at least one number column.
std::optional<Header> header_of(const std::vector<Cell>& cells, const std::vector<Cell>& above) {
  if (cells.size() < 2 || cells.size() > 12) return std::nullopt;
  Header h;
  for (const auto& c : cells) h.columns.push_back(Column{role_of(c.text), c.text, c.x0, c.x1});
  // A group row of headings above ("PIN … TYPE DESCRIPTION" over "NAME NO."):
  // its columns where this row has none, so a description is not read as a type.
  bool group_row = above.size() <= 8 && std::any_of(above.begin(), above.end(), [](const Cell& c) {
    Role r = role_of(c.text);
    return r == Role::Type || r == Role::Number;
  });
  if (group_row)
    for (const auto& c : above) {
      Role r = role_of(c.text);
      if (r == Role::Name || r == Role::Number || r == Role::Package) continue;
      if (std::none_of(h.columns.begin(), h.columns.end(),
                       [&](const Column& col) { return c.x0 < col.x1 && col.x0 < c.x1; }))
        h.columns.push_back(Column{r, c.text, c.x0, c.x1});
    }
  std::sort(h.columns.begin(), h.columns.end(), [](const Column& a, const Column& b) { return a.x0 < b.x0; });
  bool has_package =
      std::any_of(h.columns.begin(), h.columns.end(), [](const Column& c) { return c.role == Role::Package; });
  int function = -1;
  for (int i = 0; i < static_cast<int>(h.columns.size()); ++i) {
    Role r = h.columns[i].role;
    if (r == Role::Name && h.name < 0) h.name = i;
    if (r == Role::Function && function < 0) function = i;
    if (r == Role::Type && h.type < 0) h.type = i;
    // With package columns, a lone "PIN" heading is the group over them.
    if (r == Role::Package || (r == Role::Number && !has_package)) h.numbers.push_back(i);
  }
  if (h.name < 0) h.name = function;  // "PIN | FUNCTION": the function is the name
  if (h.name < 0 || h.numbers.empty()) return std::nullopt;
  return h;
}

// The column each word of a row falls in, by its middle: a column runs up to
// where the next one's heading starts (a name may be wider than its heading;
// a number sits under its heading, centred or not).
std::vector<std::string> row_texts(const Line& line, const Header& h) {
  // Each column starts 2 points before its heading's x0. Example: with headings starting at 50 and
  // 120, a word centred at 119 goes to the second column, because 119 ≥ 118.
  std::vector<std::string> texts(h.columns.size());
  for (const PdfWord* w : line.words) {
    double centre = (w->x0 + w->x1) / 2;
    std::size_t col = 0;
    while (col + 1 < h.columns.size() && centre >= h.columns[col + 1].x0 - 2.0) ++col;
    texts[col] += (texts[col].empty() ? "" : " ") + w->text;
  }
  return texts;
}

// Text running across the number and the name columns without a break:
// a paragraph, not a row.
bool crosses_columns(const Line& line, const Header& h) {
  // The band between the first number column and the name column runs from the smaller right edge
  // to the larger left edge. Example: number at 50–70 and name at 100–140 give 70 to 100. A cell
  // of more than 12 characters that starts before 70 and ends after 100 is taken as a paragraph.
  // The swap keeps a before b when the columns overlap.
  double a = std::min(h.columns[h.numbers.front()].x1, h.columns[h.name].x1);
  double b = std::max(h.columns[h.numbers.front()].x0, h.columns[h.name].x0);
  if (a > b) std::swap(a, b);
  for (const Cell& c : cells_of(line))
    if (c.x0 < a && c.x1 > b && c.text.size() > 12) return true;
  return false;
}

bool is_dash(const std::string& t) {
  return t == "-" || t == "\u2014" || t == "\u2013" || t == "\u2212" || t == "N/A" || t == "n/a";
}

// "4", "A1", "4, 11", "13-16" → pin numbers; none when the text is not one.
std::optional<std::vector<std::string>> pin_numbers_in(const std::string& text) {
  // En dashes become hyphens and spaces become separators, so "4, 11" gives the tokens 4, empty
  // and 11, and empty tokens are skipped. A single token has at most 4 characters: up to two
  // uppercase letters then only digits, with leading zeros after the letters dropped ("A01"→"A1",
  // "007"→"7"). A range has digits only, ascending, at most 65 numbers: "13-16" gives 13,14,15,16.
  // Any bad token rejects the whole text.
  std::vector<std::string> out;
  std::string t = replace_all(replace_all(text, "\u2013", "-"), " ", ",");
  std::string token;
  auto number_ok = [](const std::string& n) {
    if (n.empty() || n.size() > 4) return false;
    std::size_t letters = 0;
    while (letters < n.size() && n[letters] >= 'A' && n[letters] <= 'Z') ++letters;
    if (letters > 2 || letters == n.size()) return false;
    for (std::size_t i = letters; i < n.size(); ++i)
      if (n[i] < '0' || n[i] > '9') return false;
    return true;
  };
  auto plain = [](std::string n) {
    std::size_t letters = 0;
    while (letters < n.size() && n[letters] >= 'A' && n[letters] <= 'Z') ++letters;
    while (n.size() > letters + 1 && n[letters] == '0') n.erase(letters, 1);
    return n;
  };
  auto flush = [&]() -> bool {
    if (token.empty()) return true;
    std::string up = ascii_upper(token);
    std::size_t dash = up.find('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < up.size()) {
      std::string a = up.substr(0, dash), b = up.substr(dash + 1);
      bool digits = std::all_of(a.begin(), a.end(), ::isdigit) && std::all_of(b.begin(), b.end(), ::isdigit);
      if (!digits || a.size() > 4 || b.size() > 4) return false;
      int from = std::stoi(a), to = std::stoi(b);
      if (to < from || to - from > 64) return false;
      for (int n = from; n <= to; ++n) out.push_back(std::to_string(n));
    } else {
      if (!number_ok(up)) return false;
      out.push_back(plain(up));
    }
    token.clear();
    return true;
  };
  for (char c : t) {
    if (c == ',' || c == ';') {
      if (!flush()) return std::nullopt;
    } else {
      token += c;
    }
  }
  if (!flush() || out.empty()) return std::nullopt;
  return out;
}

// pins runs parallel to header.numbers, one list of rows per number column.
struct Table {
  Header header;
  std::string caption;
  std::uint32_t page = 0;
  // Per number column, the rows in order.
  std::vector<std::vector<TablePin>> pins;
};

// The table's caption: the nearest line above its headings that is not a
// group row of headings itself ("PIN … TYPE DESCRIPTION").
std::string caption_above(const std::vector<std::vector<Cell>>& lines, std::size_t header) {
  // Looks back at most three lines, skipping those that hold number, type or name headings. The
  // result is "" when none of them qualifies or the heading is at the top of the page.
  for (std::size_t back = 1; back <= 3 && back <= header; ++back) {
    const auto& cells = lines[header - back];
    bool headings = std::any_of(cells.begin(), cells.end(), [](const Cell& c) {
      Role r = role_of(c.text);
      return r == Role::Number || r == Role::Type || r == Role::Name;
    });
    if (headings) continue;
    std::string text;
    for (const auto& c : cells) text += (text.empty() ? "" : " ") + c.text;
    return text;
  }
  return "";
}

// State is one open table and the finished pinouts. read() moves pinouts_ out, so each Reader
// serves one read; find_pinouts makes a new one for every call.
class Reader {
 public:
  std::vector<Pinout> read(const PdfWords& pdf) {
    // Page numbers stored in pinouts are 1-based. The final close() emits a table still open after
    // the last page.
    for (std::size_t p = 0; p < pdf.pages.size(); ++p) read_page(pdf.pages[p], static_cast<std::uint32_t>(p + 1));
    close();
    return std::move(pinouts_);
  }

 private:
  // Emits one Pinout per number column that got any rows; empty columns are dropped.
  void close() {
    if (!open_) return;
    for (std::size_t i = 0; i < open_->header.numbers.size(); ++i) {
      if (open_->pins[i].empty()) continue;
      Pinout p;
      p.column = open_->header.columns[open_->header.numbers[i]].heading;
      p.caption = open_->caption;
      p.page = open_->page;
      p.pins = std::move(open_->pins[i]);
      pinouts_.push_back(std::move(p));
    }
    open_.reset();
  }

  // Opening a new table first emits the one already open.
  void start(const Header& h, std::string caption, std::uint32_t page) {
    close();
    open_ = Table{h, std::move(caption), page, std::vector<std::vector<TablePin>>(h.numbers.size())};
  }

  // Adds the row; false when the line is not one.
  bool add_row(const Line& line) {
    const Header& h = open_->header;
    auto texts = row_texts(line, h);
    std::string name(trim(texts[h.name]));
    if (name.empty()) return false;
    std::string type = h.type >= 0 ? std::string(trim(texts[h.type])) : "";
    bool exposed = is_exposed_pad_name(name);
    bool any = false, all_dashes = true;
    std::vector<std::optional<std::vector<std::string>>> numbers;
    for (int col : h.numbers) {
      std::string t(trim(texts[col]));
      auto n = pin_numbers_in(t);
      if (!n && exposed && (ascii_upper(t) == "EP" || ascii_upper(t) == "PAD")) n = std::vector<std::string>{"EP"};
      if (n) any = true;
      if (!is_dash(t)) all_dashes = false;
      numbers.push_back(std::move(n));
    }
    // A thermal pad row without a number, in a table of one package.
    if (!any && exposed && all_dashes && h.numbers.size() == 1) {
      numbers[0] = std::vector<std::string>{"EP"};
      any = true;
    }
    if (!any) return false;
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i])
        for (const auto& n : *numbers[i]) open_->pins[i].push_back(TablePin{n, name, type, exposed});
    return true;
  }

  // continuing is true while a table carried from the previous page has met no row or heading on
  // this page yet. In that state up to six non-row lines (a running head) are skipped before the
  // table is closed. A heading with the same signature replaces the stored header, because its
  // column positions may differ on the new page.
  void read_page(const PdfPage& page, std::uint32_t number) {
    std::vector<Line> lines = lines_of(page);
    std::vector<std::vector<Cell>> cells;
    for (const auto& l : lines) cells.push_back(cells_of(l));
    // A table open at the end of the last page may go on at the top of this one.
    int skippable = open_ ? 6 : 0;
    bool continuing = open_.has_value();
    double last_y = 0;
    int idle = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      const std::vector<Cell> none;
      auto header = header_of(cells[i], i > 0 ? cells[i - 1] : none);
      if (header) {
        if (open_ && continuing && header->signature() == open_->header.signature()) {
          open_->header = *header;  // the heading repeated over the rest of the table
        } else {
          start(*header, caption_above(cells, i), number);
        }
        continuing = false;
        last_y = line.y1;
        idle = 0;
        continue;
      }
      if (!open_) continue;
      const std::string first = line.words.empty() ? "" : line.words.front()->text;
      bool caption_line = first == "Table" || first == "Figure" || first == "TABLE" || first == "FIGURE";
      // The gap test applies only after a row or heading on this page, since a gap at the top of a
      // carried-over page is expected. "far" means more than four line heights below the last row.
      bool far = !continuing && last_y > 0 && line.y0 - last_y > 4.0 * line.height();
      if (caption_line || far || crosses_columns(line, open_->header)) {
        if (continuing && skippable-- > 0) continue;  // the running head of the page
        close();
        continue;
      }
      if (add_row(line)) {
        continuing = false;
        last_y = line.y1;
        idle = 0;
        continue;
      }
      if (continuing) {
        if (skippable-- > 0) continue;
        close();
        continue;
      }
      // Wrapped descriptions and group labels; a long run of them ends the table.
      if (++idle > 12) close();
      else last_y = line.y1;
    }
  }

  std::optional<Table> open_;
  std::vector<Pinout> pinouts_;
};

// The pin count a heading names ("SOT-23-5" → 5, "SOIC-8" → 8).
std::optional<std::size_t> named_pin_count(const std::string& text) {
  auto tokens = alnum_tokens(text);
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (it->empty() || !std::all_of(it->begin(), it->end(), ::isdigit)) continue;
    if (it->size() > 3) continue;
    return static_cast<std::size_t>(std::stoul(*it));
  }
  return std::nullopt;
}

}  // namespace

std::vector<Pinout> find_pinouts(const PdfWords& pdf) { return Reader().read(pdf); }

// Score: +10 for each package word shared with the footprint name, +3 when the column or caption
// names the footprint's pad count, +2 when the table's distinct non-pad numbers match that count,
// plus up to 2 for the share of symbol pins found and up to 1 for the share whose names agree.
// Example: an "SOIC-8" column against an SOIC footprint of 8 pads, with all 8 symbol pins present
// and agreeing, scores 10+3+2+2+1=18. The start value -1 makes the first pinout win at worst, so a
// non-empty list always yields an index, and ties keep the earlier pinout.
std::optional<std::size_t> choose_pinout(const std::vector<Pinout>& pinouts, const PinoutWanted& wanted) {
  if (pinouts.empty()) return std::nullopt;
  const std::set<std::string> footprint_packages = package_words(wanted.footprint_name);
  std::optional<std::size_t> best;
  double best_score = -1;
  for (std::size_t i = 0; i < pinouts.size(); ++i) {
    const Pinout& p = pinouts[i];
    double score = 0;
    std::set<std::string> named = package_words(p.column + " " + p.caption);
    for (const auto& word : named)
      if (footprint_packages.count(word)) score += 10;
    std::set<std::string> numbers;
    for (const auto& pin : p.pins)
      if (!pin.exposed_pad) numbers.insert(pin.number);
    if (wanted.footprint_pins) {
      auto count = named_pin_count(p.column);
      if (!count) count = named_pin_count(p.caption);
      if (count && *count == wanted.footprint_pins) score += 3;
      if (numbers.size() == wanted.footprint_pins) score += 2;
    }
    if (!wanted.symbol_pins.empty()) {
      std::size_t covered = 0, agreeing = 0;
      for (const auto& [number, name] : wanted.symbol_pins) {
        // Only the first table row with a given number is compared with the symbol's name for it.
        auto it = std::find_if(p.pins.begin(), p.pins.end(), [&](const TablePin& t) { return t.number == number; });
        if (it == p.pins.end()) continue;
        ++covered;
        if (pin_names_agree(name, it->name)) ++agreeing;
      }
      score += 2.0 * covered / wanted.symbol_pins.size() + 1.0 * agreeing / wanted.symbol_pins.size();
    }
    if (score > best_score) best_score = score, best = i;
  }
  return best;
}

}  // namespace pw::datasheet
