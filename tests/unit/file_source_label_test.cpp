// The words the dashboard shows for where a chip's files came from: the
// provenance record first, then the chip's own notes, then its ledger.
#include "inventory/file_source_label.h"

#include <gtest/gtest.h>

namespace pw::test {
namespace {

// One row of the table. kind picks which files' records and notes apply. provenance and info are
// JSON texts parsed per row. step_source is the last fallback. label is the expected text.
struct Case {
  const char* what;
  FileKind kind;
  const char* provenance;
  const char* info;
  const char* step_source;
  const char* label;
};

// The rows show the order of lookup. First comes a provenance record for a file of the requested
// kind whose origin is not unknown. Next is the chip's note for that kind, unless it is empty, a
// dash, None or not_available. Then comes a ledger entry with a non-empty source and a success
// outcome. Then step_source, unless it is a dash. Last is the refetch text.
TEST(FileSourceLabel, FromProvenanceNotesAndLedger) {
  // Parsing the text null gives a JSON null, so a row marked none hands the function null rather
  // than an object.
  const char* none = "null";
  // An origin with a site is shown as origin · site. An origin with only a finder is shown as
  // origin (via finder). An origin written with spaces and capitals comes out trimmed and
  // lower-cased.
  const Case cases[] = {
      {"wiki, with its site", FileKind::Step,
       R"({"X.step":{"content_origin":"ruvo-wiki","url":"https://www.wiki.example.org/p"}})", none, "—",
       "Ruvo Wiki · wiki.example.org"},
      {"wiki found it, no site", FileKind::Step, R"({"X.step":{"discovery_source":"Ruvo-Wiki"}})", none, "—",
       "Ruvo Wiki"},
      {"the KiCad library by any of its names", FileKind::Kicad,
       R"({"X.kicad_mod":{"content_origin":"kicad_community","url":"https://gitlab.com/x"}})", none, "—",
       "KiCad standard library"},
      {"manufacturer with site", FileKind::Pdf,
       R"({"X.pdf":{"content_origin":"mfr","url":"https://www.ti.com:443/lit/x.pdf"}})", none, "—",
       "manufacturer · ti.com"},
      {"manufacturer, site unrecorded", FileKind::Pdf, R"({"X.pdf":{"discovery_source":"vendor"}})", none, "—",
       "manufacturer (site unrecorded)"},
      {"maker and site", FileKind::Kicad,
       R"({"X.kicad_sym":{"content_origin":"samacsys","discovery_source":"mouser","url":"https://user@mouser.com/x"}})",
       none, "—", "samacsys · mouser.com"},
      {"found only, with site", FileKind::Kicad,
       R"({"X.kicad_sym":{"content_origin":"unknown","discovery_source":"mouser","url":"http://mouser.com"}})", none,
       "—", "mouser · mouser.com"},
      {"maker via finder", FileKind::Altium,
       R"({"X.SchLib":{"content_origin":"ultralibrarian","discovery_source":"digikey"}})", none, "—",
       "ultralibrarian (via digikey)"},
      {"maker alone", FileKind::Fusion, R"({"X.lbr":{"content_origin":" SnapMagic "}})", none, "—", "snapmagic"},
      {"site alone", FileKind::Step, R"({"X.step":{"url":"https://www.st.com/x"}})", none, "—", "st.com"},
      {"an address that is not a URL gives no site", FileKind::Step, R"({"X.step":{"url":"st.com/x"}})", none,
       "mfr-st", "mfr-st"},
      {"first record that says something wins", FileKind::Kicad,
       R"({"X.kicad_mod":{"content_origin":"unknown"},"X.kicad_sym":{"content_origin":"lcsc"}})", none, "—", "lcsc"},
      {"records of other kinds do not count", FileKind::Step, R"({"X.pdf":{"content_origin":"mfr"}})", none,
       "mouser-fallback", "mouser-fallback"},
      {"the chip's note for KiCad", FileKind::Kicad, none, R"({"sym_source":"","mod_source":"snapmagic"})", "—",
       "snapmagic"},
      {"a dash, none or not available is no note", FileKind::Altium, none,
       R"({"altium_source":"not_available","fetched_via_chain":[{"source":"cse_ul","outcome":"404"},{"source":"arrow","outcome":"got it"}]})",
       "—", "arrow"},
      {"ledger success words", FileKind::Pdf, none,
       R"({"datasheet_source":"None","fetched_via_chain":[{"source":"","outcome":"OK"},{"source":"mouser","outcome":"download_success"}]})",
       "—", "mouser"},
      {"no trace at all", FileKind::Fusion, "[]", R"({"fusion_source":"-"})", "—",
       "not recorded — refetch to capture it"},
  };
  // Each row's two texts are parsed fresh, and its description is streamed into the failure
  // message, so a failing row is named.
  for (const Case& c : cases)
    EXPECT_EQ(file_source_label(c.kind, Json::parse(c.provenance), Json::parse(c.info), c.step_source), c.label)
        << c.what;
}

TEST(FileSourceLabel, SiteOfAnAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.TI.com/x", "ti.com"},   {" http://a:b@host.example:8080/p?q#f", "host.example"},
      {"https://[::1]:8786/x", "[::1]"},    {"ftp://files.example", "files.example"},
      {"mailto:someone@example.com", ""},   {"example.com/path", ""},
      {"1http://x.example", ""},           {"", ""},
  };
  for (const auto& [url, site] : cases) EXPECT_EQ(url_site(url), site) << url;
}

}  // namespace
}  // namespace pw::test
