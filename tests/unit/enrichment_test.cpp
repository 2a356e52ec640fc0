// Enrichment from the distributor search: descriptions, the stock snapshot
// and what an agent wrote before.
#include "enrich/enrichment.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/text.h"
#include "tools/bom_flags.h"
#include "support/scripted_runner.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

// Text after the first " A " such as "12V" or "3-ch" triggers the cut, while "Amplifier" or a lone
// "1" do not. Runs of spaces and tabs shrink to one space, and trailing whitespace, dashes and
// dots are dropped, which is how "Switch A " loses its last space without being cut.
TEST(Enrichment, DescriptionCutting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Voltage Regulator A 12V 1.5A", "Voltage Regulator"},
      {"Class A Amplifier, Audio", "Class A Amplifier, Audio"},
      {"Op Amp A 1", "Op Amp A 1"},
      {"Buck Converter A 3-ch", "Buck Converter"},
      {"  Crystal   16MHz \t 18pF - · ", "Crystal 16MHz 18pF"},
      {"LDO A 12V then A 33V", "LDO"},  // only the first " A " is looked at
      {"Switch A ", "Switch A"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(clean_hit_description(given), expected) << given;
}

// The vendor is lower-cased and defaults to `mouser` when missing. A "Last Time Buy" flag gives
// the `nrnd_or_eol` lifecycle, while flags that are not a list leave it `active`. Negative stock
// is stored as 0 and a non-string unit price as an empty string. A string unit price gives a
// quantity-1 tier; in the second hit, `price_100` gives the only tier, at quantity 100.
TEST(Enrichment, StockEntries) {
  auto [vendor, entry] = stock_entry_for_hit(Json::parse(R"({"vendor": "DigiKey", "mpn": "X1", "stock": 42,
      "flags": ["RoHS", "Last Time Buy"], "unit_price": "$1.20", "vendor_pn": "296-X1"})"));
  EXPECT_EQ(vendor, "digikey");
  EXPECT_EQ(entry["lifecycle"], "nrnd_or_eol");
  EXPECT_EQ(entry["stock_text"], "42 in stock");
  EXPECT_EQ(entry["price_tiers"], Json::parse(R"([{"price": "$1.20", "qty": 1}])"));
  EXPECT_EQ(entry["vendor_pn"], "296-X1");

  auto [fallback, plain] = stock_entry_for_hit(Json::parse(R"({"stock": -3, "flags": "not a list",
      "unit_price": 5, "price_100": "$0.90"})"));
  EXPECT_EQ(fallback, "mouser");
  EXPECT_EQ(plain["stock"], 0);
  EXPECT_EQ(plain["lifecycle"], "active");
  EXPECT_EQ(plain["unit_price"], "");
  EXPECT_EQ(plain["price_tiers"], Json::parse(R"([{"price": "$0.90", "qty": 100}])"));
}

// Pairs the outcome with every argument vector the fake saw, so a test can tell whether the search
// ran at all.
struct Enriched {
  Result<EnrichResult> result;
  std::vector<std::vector<std::string>> calls;
};

// The fixed time passed to `enrich_chip` reappears as the suffix of files that are kept aside.
Enriched enrich(const TempDir& lib, const std::string& search_output) {
  ScriptedRunner runner;
  runner.on({"ruvo-parts-search", "search", "X1"}, finished(search_output));
  auto result = enrich_chip(runner.runner(), lib.path(), "X1", 1700000000);
  return {std::move(result), runner.calls()};
}

TEST(Enrichment, WritesRecordAndSnapshotFromTheMatchingHit) {
  TempDir lib;
  lib.write("X1/info.json", R"({"description": "123456789", "manufacturer": "Kept Inc", "mpn": "X1"})");
  auto e = enrich(lib, "searching...\nlog {not json yet\n"
                       R"({"mouser": {"hits": [{"mpn": "X1-ALT", "description": "Other thing entirely"}]},
                          "digikey": {"hits": [{"mpn": "x1", "vendor": "DigiKey", "description": "Voltage Regulator A 12V 1.5A",
                                                "manufacturer": "Maker", "datasheet_url": "https://m/ds.pdf", "stock": 7}]},
                          "jlcpcb": {"hits": [{"mpn": "X1-ALT"}, {"mpn": "X1-B"}]}})");
  // Log lines before the JSON are fine, but here the first "{" opens an invalid
  // document, so the output is refused.
  ASSERT_FALSE(e.result.ok());
  EXPECT_EQ(e.result.error().message(), "parsing ruvo-parts-search JSON for X1");

  // Here only a log line comes before the JSON, so the same hits now parse.
  e = enrich(lib, "searching...\n"
                  R"({"mouser": {"hits": [{"mpn": "X1-ALT", "description": "Other thing entirely"}]},
                     "digikey": {"hits": [{"mpn": "x1", "vendor": "DigiKey", "description": "Voltage Regulator A 12V 1.5A",
                                           "manufacturer": "Maker", "datasheet_url": "https://m/ds.pdf", "stock": 7}]},
                     "jlcpcb": {"hits": [{"mpn": "X1-ALT"}, {"mpn": "X1-B"}]}})");
  ASSERT_TRUE(e.result.ok()) << e.result.error().message();
  EXPECT_EQ(e.result->description, "Voltage Regulator");  // a 9-byte description is replaced
  EXPECT_TRUE(e.result->description_set);
  // The hit is matched regardless of case, so "x1" supplies the description. Each mpn is listed
  // once, so the second X1-ALT is dropped.
  EXPECT_EQ(e.result->variants, (std::vector<std::string>{"X1-ALT", "x1", "X1-B"}));
  auto info = *read_json_value(lib / "X1/info.json");
  // Fields already in the record, like the manufacturer, win over the hit's values, and missing
  // ones such as the datasheet URL are filled in.
  EXPECT_EQ(info["manufacturer"], "Kept Inc");
  EXPECT_EQ(info["datasheet_url"], "https://m/ds.pdf");
  EXPECT_FALSE(info.contains("product_url"));  // empty values are not written
  auto stock = *read_json_value(lib / "X1/stock.json");
  // `checked_at` holds this fixed text rather than a time.
  EXPECT_EQ(stock["checked_at"], "via ruvo-parts-search");
  EXPECT_EQ(stock["source"], "ruvo-parts-search");
  EXPECT_EQ(stock["digikey"]["stock"], 7);
  EXPECT_FALSE(stock.contains("mouser"));  // a DigiKey hit leaves the Mouser badges unknown
}

// An existing snapshot keeps its primary variant, its variant list and its vendor part number,
// while the stock count and `checked_at` are overwritten. A 12-byte description is neither
// replaced nor trimmed, and `description_set` stays false.
TEST(Enrichment, KeepsTheAgentsResearchAndLongDescriptions) {
  TempDir lib;
  lib.write("X1/info.json", R"({"description": "  Ten bytes!"})");
  lib.write("X1/stock.json", R"({"checked_at": "2026-01-01T00:00:00Z", "primary_variant": "X1-TR",
      "variants": [{"mpn": "X1-TR"}], "mouser": {"mouser_pn": "595-X1", "stock": 1}})");
  auto e = enrich(lib, R"({"mouser": {"hits": [{"mpn": "X1", "vendor": "Mouser", "stock": 500,
                                                "description": "A much better description here"}]}})");
  ASSERT_TRUE(e.result.ok());
  EXPECT_EQ(e.result->description, "  Ten bytes!");
  EXPECT_FALSE(e.result->description_set);
  auto stock = *read_json_value(lib / "X1/stock.json");
  EXPECT_EQ(stock["primary_variant"], "X1-TR");
  EXPECT_EQ(stock["variants"], Json::parse(R"([{"mpn": "X1-TR"}])"));
  EXPECT_EQ(stock["mouser"]["mouser_pn"], "595-X1");
  EXPECT_EQ(stock["mouser"]["stock"], 500);
  EXPECT_EQ(stock["checked_at"], "via ruvo-parts-search");
}

// The distributor number `enrich` writes reaches the part fields of a built
// library.
TEST(Enrichment, DistributorNumbersReachTheLibraryBuild) {
  TempDir lib;
  lib.write("X1/info.json", "{}");
  auto e = enrich(lib, R"({"mouser": {"hits": [{"mpn": "X1", "vendor": "Mouser", "vendor_pn": "595-X1"}]}})");
  ASSERT_TRUE(e.result.ok()) << e.result.error().message();
  const std::vector<std::string> flags = tools::bom_flags(tools::read_bom_sources(lib / "X1", "X1"), "X1");
  const std::vector<std::string> mouser = {"--mouser", "595-X1"};
  // std::search looks for the flag and its value as adjacent elements; on failure the joined flags
  // are printed.
  EXPECT_NE(std::search(flags.begin(), flags.end(), mouser.begin(), mouser.end()), flags.end()) << join(flags, " ");
}

// Records that fail to parse are renamed with `.unreadable-` plus the time given to `enrich_chip`
// and listed in `kept_aside`. A fresh info.json is then written from the hit.
TEST(Enrichment, UnparsableFilesAreKeptAside) {
  TempDir lib;
  lib.write("X1/info.json", "{broken");
  lib.write("X1/stock.json", "[broken");
  auto e = enrich(lib, R"({"mouser": {"hits": [{"mpn": "X1", "description": "Quad op amp, rail to rail"}]}})");
  ASSERT_TRUE(e.result.ok());
  ASSERT_EQ(e.result->kept_aside.size(), 2u);
  EXPECT_EQ(read_file(lib / "X1/info.json.unreadable-1700000000").value_or(""), "{broken");
  EXPECT_EQ(read_file(lib / "X1/stock.json.unreadable-1700000000").value_or(""), "[broken");
  EXPECT_EQ((*read_json_value(lib / "X1/info.json"))["description"], "Quad op amp, rail to rail");
}

// A missing chip directory fails before any search runs. Stdout with no JSON fails with the whole
// stdout appended. Hits that are empty or not an array succeed and write nothing, and a search
// that cannot start asks whether the tool is installed.
TEST(Enrichment, FailuresAndNoHits) {
  TempDir lib;
  auto missing = enrich(lib, "{}");
  ASSERT_FALSE(missing.result.ok());
  EXPECT_EQ(missing.result.error().message(), "library/X1/ does not exist");
  EXPECT_TRUE(missing.calls.empty());

  fs::create_directories(lib / "X1");
  auto no_json = enrich(lib, "rate limited\n");
  ASSERT_FALSE(no_json.result.ok());
  EXPECT_EQ(no_json.result.error().message(), "ruvo-parts-search returned no JSON for X1: rate limited\n");

  auto none = enrich(lib, R"({"mouser": {"hits": []}, "digikey": {"hits": "bad"}})");
  ASSERT_TRUE(none.result.ok());
  EXPECT_FALSE(none.result->stock_written);
  EXPECT_FALSE(fs::exists(lib / "X1/stock.json"));
  EXPECT_FALSE(fs::exists(lib / "X1/info.json"));

  ScriptedRunner absent;
  absent.on({"ruvo-parts-search"}, Error("No such file or directory"));
  auto not_installed = enrich_chip(absent.runner(), lib.path(), "X1", 1);
  ASSERT_FALSE(not_installed.ok());
  EXPECT_EQ(not_installed.error().message(), "running `ruvo-parts-search search X1` — is ruvo-parts-search installed?");
}

// An unparsable info.json is kept aside and its new path returned. It is then replaced by an
// object holding only the description, with the spaces kept exactly as given.
TEST(Enrichment, DescribeSetsTheTextAsGiven) {
  TempDir lib;
  auto missing = set_description(lib.path(), "X1", "text", 5);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "no chip directory at " + (lib / "X1").string() + " — heartbeat or import once first to create it");
  lib.write("X1/info.json", "not json at all");
  auto kept = set_description(lib.path(), "X1", "  Dual op amp ", 5);
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ(read_file(**kept).value_or(""), "not json at all");
  EXPECT_EQ(*read_json_value(lib / "X1/info.json"), Json::parse(R"({"description": "  Dual op amp "})"));
}

}  // namespace
}  // namespace pw::test
