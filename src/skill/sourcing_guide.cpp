/*
 * Builds the sourcing guide as JSON from a fixed table of three concerns, each with a what, a rule
 * and its steps in priority order. concerns() rebuilds the table on every call. sourcing_guide
 * turns each Concern, and then each of its Steps, into a JSON object through the two to_json
 * overloads.
 */
#include "skill/sourcing_guide.h"

#include <optional>
#include <string>
#include <vector>

namespace pw {

namespace {

// cmd is the command to run and skill the playbook path; a step may have either, both or neither.
struct Step {
  std::string tier, name, detail;
  std::optional<std::string> cmd, skill;
};

struct Concern {
  std::string concern, what, rule;
  std::vector<Step> steps;
};

OrderedJson to_json(const Step& s) {
  OrderedJson j;
  j["tier"] = s.tier;
  j["name"] = s.name;
  j["detail"] = s.detail;
  // Absent optionals leave the key out instead of writing null, so the SnapMagic step has a
  // "skill" key but no "cmd", and the LCSC step has neither.
  if (s.cmd) j["cmd"] = *s.cmd;
  if (s.skill) j["skill"] = *s.skill;
  return j;
}

// Keys are set in the order concern, what, rule, steps, matching the shape documented for
// sourcing_guide.
OrderedJson to_json(const Concern& c) {
  OrderedJson j;
  j["concern"] = c.concern;
  j["what"] = c.what;
  j["rule"] = c.rule;
  // Set to an empty array first, so a concern without steps still emits "steps": [] rather than no
  // key.
  j["steps"] = OrderedJson::array();
  for (const auto& s : c.steps) j["steps"].push_back(to_json(s));
  return j;
}

// Tier labels shared by the steps below, so every step of one kind spells its tier identically.
const char* const kRuvoTool = "Ruvo tool";
const char* const kManufacturer = "Manufacturer";
const char* const kAggregator = "Aggregator skill";
const char* const kLastResort = "Last resort";

// Steps are aggregate-initialised in field order tier, name, detail, cmd, skill; e.g. the Mouser
// CSE step fills all five.
std::vector<Concern> concerns() {
  return {
      {"1 · Identity & metadata",
       "What the part is: description, manufacturer, the orderable MPN and its package variants, stock, pricing, "
       "lead time and lifecycle.",
       "Query the maker's distributor-data tools first: they need no key, answer in seconds, and resolve the "
       "orderable MPN that the CAD sites need.",
       {
           {kRuvoTool, "ruvo-parts-search",
            "Mouser, DigiKey and JLCPCB in parallel; the quickest way to the orderable MPN, lifecycle and a "
            "datasheet link.",
            "ruvo-parts-search search <MPN>", std::nullopt},
           {kRuvoTool, "ruvo-mouser", "Mouser alone, with price breaks, stock and lifecycle.", "ruvo-mouser part <MPN>",
            std::nullopt},
           {kRuvoTool, "ruvo-digikey", "DigiKey alone, for parts Mouser does not carry.", "ruvo-digikey part <MPN>",
            std::nullopt},
           {kRuvoTool, "ruvo-jlcpcb", "JLCPCB / LCSC stock, for boards assembled there.", "ruvo-jlcpcb part <MPN>",
            std::nullopt},
       }},
      {"2 · Datasheet (PDF)",
       "The manufacturer's datasheet for the exact part.",
       "The manufacturer's own literature server first; the distributor-data tools give the fallback link.",
       {
           {kManufacturer, "Manufacturer lit server",
            "Fetches the PDF inside the signed-in browser, so bot walls and cookie gates do not block it.",
            "ruvo-partwell pup-pdf-fetch <MPN> --pdf-url <url>", std::nullopt},
           {kRuvoTool, "datasheet_url of ruvo-parts-search",
            "The distributor's copy of the datasheet, when the maker's site will not hand it out.",
            "ruvo-parts-search search <MPN>", std::nullopt},
       }},
      {"3 · CAD bundle (STEP + symbol + footprint)",
       "The 3D STEP model and the KiCad, Altium and Fusion symbol and footprint.",
       "MANUFACTURER-FIRST, always. Exhaust the maker's own CAD/Resources before any aggregator. Then fall back DOWN "
       "this ladder IN ORDER — never skip ahead. LCSC is the LAST resort; surface 'no manufacturer CAD' to the user "
       "before reaching for it.",
       {
           {kManufacturer, "Manufacturer site",
            "Detects the maker from the MPN, records the attempt and opens its product page in the browser.",
            "ruvo-partwell mfr-probe <MPN>", std::nullopt},
           {kAggregator, "SnapMagic / SnapEDA",
            "Free bundles behind a login; cycle the format picker KiCad → Altium → Fusion.", std::nullopt,
            "playbooks/snapmagic.md"},
           {kAggregator, "Mouser CSE (Component Search Engine / SamacSys)",
            "Downloads the full bundle from inside the signed-in browser; needs the service's login.",
            "ruvo-partwell cse <MPN> --mfr <name>", "playbooks/mouser-cse.md"},
           {kAggregator, "DigiKey Footprints & Models",
            "Record both where the file was found (DigiKey) and who made it.", std::nullopt,
            "playbooks/digikey-models.md"},
           {kAggregator, "Arrow", "A niche distributor; worth a look before the library aggregators.", std::nullopt,
            "playbooks/sourcing-ladder.md"},
           {kAggregator, "UltraLibrarian / Component Search Engine",
            "Only when the manufacturer links there.", std::nullopt, "playbooks/ultra-librarian.md"},
           {kLastResort, "LCSC",
            "Tell the user the manufacturer had no CAD before using it; its geometry is the least trusted.",
            std::nullopt, std::nullopt},
       }},
  };
}

}  // namespace

OrderedJson sourcing_guide() {
  OrderedJson doc;
  // The array is created first, so an empty table would still give {"concerns": []}.
  doc["concerns"] = OrderedJson::array();
  // Each call builds a fresh document; nothing is cached.
  for (const auto& c : concerns()) doc["concerns"].push_back(to_json(c));
  return doc;
}

}  // namespace pw
