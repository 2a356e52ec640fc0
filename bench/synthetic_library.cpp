// Writes a synthetic chip library for the inventory benchmark: by default
// 1,000 chips of about twenty files each, shaped like what the program and its
// sibling tools leave behind (records, ledgers, provenance, fetch logs,
// validation and extraction results, thumbnails, CAD files of realistic size,
// per-origin variant copies). Chips differ: some are bare stubs, some are half
// sourced, most are complete, a few carry thumbnail errors, files that landed
// without provenance (so the first inventory backfills them), a datasheet
// mis-credited to the KiCad library, or a record that does not parse.
//
// With --light P, P percent of the chips are light: the same files with the
// same records, but datasheets, models, libraries and renders a sixteenth of
// the size, so that a library of ten thousand chips stays within a few GB.
// (A team's library is mostly such chips: the metadata is what grows.)
//
// The output is the same for the same chip count, seed and light share. It
// is written to a temporary sibling folder and renamed into place at the
// end, so a library that exists is always complete.
//
//   synthetic_library <OUT_DIR> [--chips N] [--seed S] [--light PERCENT]
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::json;                 // generic records: keys sorted, as the program writes them
using OrderedJson = nlohmann::ordered_json;  // files other tools write in their own order

namespace {

// A small deterministic generator (splitmix64): the same seed gives the same
// library with any standard library.
class Random {
 public:
  // Every value the generator produces follows from this seed alone, so two writers built with
  // equal seeds emit identical streams.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd step and scrambles it with shifts and multiplies.
  // Any extra or missing call shifts every later draw, which is why the order of draws in the
  // writer decides the whole library.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In [lo, hi].
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }
  // True for `percent` values out of 100: 0 never passes and 100 always passes. One draw is
  // consumed either way.
  bool chance(unsigned percent) { return next() % 100 < percent; }
  // Chooses an element by the next draw modulo the array's compile-time size N, so it works with
  // any fixed array, including the temporaries built at the call sites.
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[next() % N];
  }

 private:
  // Holds the running sum that `next` advances; nothing else reads or changes it.
  std::uint64_t state_;
};

// One row of the maker table. Chips are assigned makers in turn by index, and the fields feed
// MPNs, record fields and every URL written for the chip.
struct Maker {
  const char* prefix;        // starts the MPN
  const char* manufacturer;  // as enrichment records it
  const char* domain;
};

// Prefixes of the vendor table and a few it does not know.
constexpr std::array<Maker, 16> kMakers{{
    {"TPS", "Texas Instruments", "ti.com"},
    {"LM", "Texas Instruments", "ti.com"},
    {"INA", "Texas Instruments", "ti.com"},
    {"STM32F", "STMicroelectronics", "st.com"},
    {"LSM6DS", "STMicroelectronics", "st.com"},
    {"NRF52", "Nordic Semiconductor", "nordicsemi.com"},
    {"ESP32-S3-", "Espressif Systems", "espressif.com"},
    {"ATSAMD", "Microchip Technology", "microchip.com"},
    {"BME", "Bosch Sensortec", "bosch-sensortec.com"},
    {"MAX", "Analog Devices", "analog.com"},
    {"LTC", "Analog Devices", "analog.com"},
    {"PCA9", "NXP Semiconductors", "nxp.com"},
    {"DMG", "Diodes Incorporated", "diodes.com"},
    {"SI", "Vishay Siliconix", "vishay.com"},
    {"ABM8-", "Abracon", "abracon.com"},
    {"XAL", "Coilcraft", "coilcraft.com"},
}};

// Package geometry as the footprint and symbol writers use it: `pads` sets how many pads and pins
// are emitted, and the two flags choose the layout in `pad_positions`.
struct Package {
  const char* name;
  unsigned pads;
  // When neither flag is set, the pads go in two rows. All quad entries have a pad count divisible
  // by four, so every side gets the same number of pads.
  bool quad;  // pads on four sides; else two rows
  bool ball_grid;
};

// Drawn uniformly per chip in `plan_chips`. It includes one ball grid so the lettered pad names in
// the footprint writer are exercised.
constexpr std::array<Package, 10> kPackages{{
    {"SOIC-8", 8, false, false},
    {"TSSOP-14", 14, false, false},
    {"TSSOP-20", 20, false, false},
    {"SOT-23-6", 6, false, false},
    {"QFN-24", 24, true, false},
    {"QFN-32", 32, true, false},
    {"QFN-48", 48, true, false},
    {"LQFP-64", 64, true, false},
    {"LQFP-100", 100, true, false},
    {"DSBGA-9", 9, false, true},
}};

// Picked for the record's description and, for some chips, a separate `family` field. The two
// picks are independent, so they may disagree.
constexpr std::array<const char*, 8> kFamilies{
    {"Buck converters", "Op amps", "Microcontrollers", "IMUs", "Wireless SoCs", "Environmental sensors",
     "I2C expanders", "MOSFETs"}};

// Candidate sources for ledger entries. One pick per chip becomes the `winner` credited with the
// CAD bundle, and further picks name the failed attempts.
constexpr std::array<const char*, 7> kDistributors{
    {"snapmagic", "mouser", "digikey", "arrow", "cse_ul", "lcsc", "manufacturer"}};

// How far a chip got.
enum class Shape { Stub, Early, Partial, Complete };

// A planned chip: everything `write_chip` needs that is fixed before writing, chosen by
// `plan_chips` from its own generator.
struct Chip {
  std::string mpn;
  const Maker* maker;
  const Package* package;
  Shape shape;
  // Base timestamp in seconds. Every time written for the chip is this plus a fixed offset, so
  // records of one chip stay in order: ledger, fetch, validation, render.
  std::uint64_t started_at;
  bool light = false;  // bulky files cut to a sixteenth
};

// Truncates any existing file. A failed open or write throws, and in `main` the catch is reached
// before the rename, so the finished folder never appears.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Bulk content of the big files: a file of `size` bytes that starts with
// `head` and continues with lines of `filler` (made once per kind).
std::string sized(std::string head, const std::string& filler, std::size_t size) {
  // A head that already reaches `size` comes back whole and may be longer than asked. For example,
  // the PNG head is kept intact even when a requested size is smaller.
  if (head.size() >= size) return head;
  head.reserve(size);
  while (head.size() < size) head.append(filler, 0, std::min(filler.size(), size - head.size()));
  return head;
}

// Built once per writer and reused for every model and library file. Its 4000 numbered lines use
// only the line index, so the text never depends on the seed.
std::string step_filler() {
  std::string s;
  for (int i = 100; i < 4100; ++i)
    s += fmt::format("#{}=CARTESIAN_POINT('',({:.4f},{:.4f},{:.4f}));\n", i, (i % 97) * 0.0317, (i % 89) * 0.0211,
                     (i % 13) * 0.05);
  return s;
}

// PDF body filler made of 2999 stream objects whose contents come from the object number alone.
// Like the other fillers, it is shared by every datasheet the writer emits.
std::string pdf_filler() {
  std::string s;
  for (int i = 1; i < 3000; ++i)
    s += fmt::format("{} 0 obj\n<< /Length 96 /Filter /FlateDecode >>\nstream\n{:096x}\nendstream\nendobj\n", i,
                     static_cast<unsigned long long>(i) * 0x9e3779b97f4a7c15ULL);
  return s;
}

// 64 KiB of generator bytes, stood in for the binary CAD libraries and PNG bodies. It uses its own
// generator, so building it takes no draws from the writer's stream.
std::string binary_filler(std::uint64_t seed) {
  Random r(seed);
  std::string s(1 << 16, '\0');
  for (auto& c : s) c = static_cast<char>(r.next() & 0xFF);
  return s;
}

// Pad centres of a footprint: two rows, four sides, or a ball grid.
std::vector<std::pair<double, double>> pad_positions(const Package& p) {
  std::vector<std::pair<double, double>> at;
  // Ball grid: three balls per row at 0.4 spacing. For nine balls, x takes -0.4, 0 and 0.4 for i %
  // 3, and y steps by row i / 3.
  if (p.ball_grid) {
    for (unsigned i = 0; i < p.pads; ++i) at.push_back({-0.4 + 0.4 * (i % 3), -0.4 + 0.4 * (i / 3)});
  } else if (p.quad) {
    // Pads per side. For QFN-24 this is 6, and pad i lies on side i / side, with sides taken in
    // turn as left, top, right and bottom.
    unsigned side = p.pads / 4;
    // Distance of each side's pad row from the centre, growing with the pad count. QFN-24 gives 6
    // × 0.25 + 0.4 = 1.9.
    double half = side * 0.25 + 0.4;
    for (unsigned i = 0; i < p.pads; ++i) {
      // Position along the side, stepping 0.5 from one pad to the next. The right and bottom sides
      // negate it, so numbering keeps running around the outline.
      double t = -(side - 1) * 0.25 + (i % side) * 0.5;
      switch (i / side) {
        case 0: at.push_back({-half, t}); break;
        case 1: at.push_back({t, half}); break;
        case 2: at.push_back({half, -t}); break;
        default: at.push_back({-t, -half}); break;
      }
    }
  } else {
    // Pads per row. The first `rows` pads go down the left side at x = -2.475.
    unsigned rows = p.pads / 2;
    for (unsigned i = 0; i < p.pads; ++i) {
      double y = -(rows - 1) * 0.635 + (i % rows) * 1.27;
      // The right row negates y, so numbering continues in the opposite direction around the body,
      // with 1.27 between neighbouring pads.
      at.push_back(i < rows ? std::pair{-2.475, y} : std::pair{2.475, -y});
    }
  }
  return at;
}

// Writes a footprint in the s-expression form, with text, twelve outline lines, one pad per entry
// from `pad_positions`, and a model reference named after the MPN. The timestamps and identifiers
// consume draws from the shared generator.
std::string kicad_footprint(const Chip& c, Random& r) {
  const Package& p = *c.package;
  // The argument `{1}` is a single draw reused for the edit stamp and both text stamps. `{0}` is
  // the MPN and `{2}` the package name.
  std::string s = fmt::format(
      "(footprint \"{0}\" (version 20211014) (generator pcbnew) (layer \"F.Cu\")\n"
      "  (tedit 5F6B{1:04X})\n  (descr \"{2}, {0}\")\n  (tags \"{2}\")\n  (attr smd)\n"
      "  (fp_text reference \"REF**\" (at 0 -4.2) (layer \"F.SilkS\")\n"
      "    (effects (font (size 1 1) (thickness 0.15)))\n    (tstamp 3b1f{1:04x}-0c2e-4b7a-9a51-6f0d2e8c{1:04x})\n  )\n"
      "  (fp_text value \"{0}\" (at 0 4.2) (layer \"F.Fab\")\n"
      "    (effects (font (size 1 1) (thickness 0.15)))\n    (tstamp 7c2a{1:04x}-1d3f-4c8b-8b62-7e1e3f9d{1:04x})\n  )\n",
      c.mpn, r.between(0, 0xFFFF), p.name);
  // The lines alternate layers: even i on the courtyard layer and odd i on silkscreen.
  for (int i = 0; i < 12; ++i)
    s += fmt::format(
        "  (fp_line (start {:.3f} {:.3f}) (end {:.3f} {:.3f}) (layer \"{}\") (width 0.12) (tstamp "
        "a1b2{:04x}-5e6f-4a1b-9c2d-{:012x}))\n",
        -3.0 + i * 0.5, -3.1, -2.5 + i * 0.5, 3.1, i % 2 ? "F.SilkS" : "F.CrtYd", i, r.next() & 0xFFFFFFFFFFFFULL);
  auto at = pad_positions(p);
  for (unsigned i = 0; i < at.size(); ++i) {
    // Ball pads are named by row letter and column number (A1, A2, A3, B1, …), and all others by
    // their 1-based index.
    std::string name = p.ball_grid ? fmt::format("{}{}", static_cast<char>('A' + i / 3), i % 3 + 1)
                                   : std::to_string(i + 1);
    // On a quad package, pads past the first side carry a 90-degree rotation, so the pads on those
    // sides are turned.
    s += fmt::format(
        "  (pad \"{}\" smd roundrect (at {:.4g} {:.4g}{}) (size 1.95 0.6) (layers \"F.Cu\" \"F.Paste\" \"F.Mask\")\n"
        "    (roundrect_rratio 0.25) (tstamp 5d4c{:04x}-2b1a-4f3e-8d7c-{:012x}))\n",
        name, at[i].first, at[i].second, p.quad && i >= p.pads / 4 ? " 90" : "", i, r.next() & 0xFFFFFFFFFFFFULL);
  }
  // Doubled braces are fmt escapes, so the file gets a literal `${KICAD6_3DMODEL_DIR}` path
  // variable.
  s += fmt::format(
      "  (model \"${{KICAD6_3DMODEL_DIR}}/{}.step\"\n    (offset (xyz 0 0 0))\n    (scale (xyz 1 1 1))\n"
      "    (rotate (xyz 0 0 0))\n  )\n)\n",
      c.mpn);
  return s;
}

// Writes a one-symbol library: a body rectangle sized by pad count, properties pointing at the
// footprint and datasheet URL, then one pin per pad. Pin types and names are drawn, so each call
// gives different pins.
std::string kicad_symbol(const Chip& c, Random& r) {
  const Package& p = *c.package;
  // `{1}` is the rectangle's half height, pads × 1.27 + 2.54. For an 8-pad package that is 12.7,
  // so the box spans from -12.7 to 12.7.
  std::string s = fmt::format(
      "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n"
      "  (symbol \"{0}\" (in_bom yes) (on_board yes)\n"
      "    (property \"Reference\" \"U\" (id 0) (at 0 {1:.2f} 0)\n      (effects (font (size 1.27 1.27)))\n    )\n"
      "    (property \"Value\" \"{0}\" (id 1) (at 0 -{1:.2f} 0)\n      (effects (font (size 1.27 1.27)))\n    )\n"
      "    (property \"Footprint\" \"{0}:{2}\" (id 2) (at 0 0 0)\n      (effects (font (size 1.27 1.27)) hide)\n    )\n"
      "    (property \"Datasheet\" \"https://www.{3}/lit/ds/{0}.pdf\" (id 3) (at 0 0 0)\n"
      "      (effects (font (size 1.27 1.27)) hide)\n    )\n"
      "    (symbol \"{0}_0_1\"\n      (rectangle (start -10.16 {1:.2f}) (end 10.16 -{1:.2f})\n"
      "        (stroke (width 0.254) (type default) (color 0 0 0 0))\n        (fill (type background))\n      )\n    )\n"
      "    (symbol \"{0}_1_1\"\n",
      c.mpn, p.pads * 1.27 + 2.54, p.name, c.maker->domain);
  static constexpr std::array<const char*, 8> kTypes{
      {"input", "output", "bidirectional", "power_in", "passive", "power_out", "open_collector", "tri_state"}};
  static constexpr std::array<const char*, 10> kNames{
      {"VIN", "GND", "EN", "SW", "FB", "PG", "SDA", "SCL", "GPIO", "NC"}};
  // For 8 pads, pins 0–3 go on the left at x -12.7 facing 0 degrees, and pins 4–7 on the right at
  // 12.7 facing 180. Each side starts at y 4.8 and steps down by 2.54.
  for (unsigned i = 0; i < p.pads; ++i) {
    // The rounded-up half puts the extra pin of an odd count on the left.
    bool left = i < (p.pads + 1) / 2;
    s += fmt::format(
        "      (pin {} line (at {} {:.2f} {}) (length 2.54)\n"
        "        (name \"{}{}\" (effects (font (size 1.27 1.27))))\n"
        "        (number \"{}\" (effects (font (size 1.27 1.27))))\n      )\n",
        r.pick(kTypes), left ? "-12.7" : "12.7", (i % ((p.pads + 1) / 2)) * -2.54 + p.pads * 0.6,
        left ? 0 : 180, r.pick(kNames), i, i + 1);
  }
  // Closes the unit symbol, the symbol and the library opened in the header.
  return s + "    )\n  )\n)\n";
}

// Produces a 400×300 SVG of random outlined triangles whose title names the MPN and `kind`. File
// size therefore varies with the number of shapes drawn.
std::string svg_thumbnail(const Chip& c, const char* kind, Random& r) {
  std::string s = fmt::format(
      "<?xml version=\"1.0\" standalone=\"no\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"400\" height=\"300\" viewBox=\"0 0 400 300\">\n<title>{} {}</title>\n"
      "<rect width=\"400\" height=\"300\" fill=\"#111\"/>\n",
      c.mpn, kind);
  // Between 40 and 260 triangles. Each one costs seven more draws, so the chip's later draws
  // depend on this count.
  unsigned shapes = static_cast<unsigned>(r.between(40, 260));
  for (unsigned i = 0; i < shapes; ++i)
    s += fmt::format(
        "<path d=\"M{} {} L{} {} L{} {} Z\" fill=\"none\" stroke=\"#{:06x}\" stroke-width=\"1.5\"/>\n",
        r.between(0, 400), r.between(0, 300), r.between(0, 400), r.between(0, 300), r.between(0, 400),
        r.between(0, 300), r.next() & 0xFFFFFF);
  return s + "</svg>\n";
}

// The head is a fixed 29-byte PNG signature and header chunk, padded to `size` with the shared
// noise.
std::string png_thumbnail(std::size_t size, const std::string& noise) {
  // The explicit length is needed because the literal contains zero bytes, which would end a plain
  // C-string construction early.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x00\0\0\x01\x80\x08\x06\0\0\0", 29);
  return sized(s, noise, size);
}

// One ledger entry for a record's `fetched_via_chain`. The keys are listed in sorted order,
// matching how `Json` stores and prints them.
Json ledger_entry(std::string source, std::string outcome, std::string note, std::uint64_t at) {
  return {{"at", at}, {"note", std::move(note)}, {"outcome", std::move(outcome)}, {"source", std::move(source)}};
}

// Writes one chip folder per `write_chip` call under `root_`, keeping a count of files and bytes.
// One generator serves all chips, so chips must be written in plan order for the output to repeat.
class LibraryWriter {
 public:
  // The fillers are built here, once, before any chip is written. Building them draws nothing from
  // `random_`.
  LibraryWriter(fs::path root, std::uint64_t seed)
      : root_(std::move(root)),
        random_(seed),
        step_filler_(step_filler()),
        pdf_filler_(pdf_filler()),
        binary_filler_(binary_filler(seed ^ 0xB1)) {}

  // Counts only files written through `put_text`, so the root README written by `main` is not
  // included.
  std::size_t files() const { return files_; }
  std::uint64_t bytes() const { return bytes_; }

  // Writes every file of one chip. The stub shape stops after its record. Other shapes go on to
  // datasheet and CAD files, provenance, the fetch log and stock, and then, when KiCad files
  // exist, validation, extraction and thumbnails.
  void write_chip(const Chip& c) {
    Random& r = random_;
    // Sizes of bulky files in bytes, drawn as KiB (the same draws either way).
    auto kib = [&](std::uint64_t lo, std::uint64_t hi) -> std::size_t {
      // The range is drawn even for light chips and only the result is divided, so light and full
      // chips consume the same draws. For example, 160 KiB gives 163840 bytes, or 10240 when
      // light.
      return r.between(lo, hi) * 1024 / (c.light ? 16 : 1);
    };
    // Chip folders are named by MPN, which `plan_chips` keeps unique through the index, so no two
    // chips share a folder.
    fs::path dir = root_ / c.mpn;
    fs::create_directories(dir);
    const std::string& m = c.mpn;
    std::uint64_t t = c.started_at;

    // A stub leaves only its record. Half of the stubs also carry one attempted manufacturer
    // probe.
    if (c.shape == Shape::Stub) {
      Json info{{"mpn", m}, {"stage", "planned"}, {"started_at", t}, {"status", "in_progress"}};
      if (r.chance(50))
        info["fetched_via_chain"] = Json::array(
            {ledger_entry("manufacturer", "attempted", fmt::format("auto-probe → https://www.{}/", c.maker->domain),
                          t + 40)});
      put(dir / "info.json", info);
      return;
    }

    // The record: description, maker, package, and a ledger of a few entries.
    bool complete = c.shape == Shape::Complete;
    // Only early chips may lack a model, half of the time. Every partial and complete chip gets
    // one.
    bool has_step = c.shape != Shape::Early || r.chance(50);
    bool has_kicad = c.shape != Shape::Early;
    // Drawn for every non-stub chip, even those that end up with no successful entry, so the draw
    // order is the same for every shape.
    std::string winner = r.pick(kDistributors);
    Json chain = Json::array();
    chain.push_back(ledger_entry("manufacturer", "attempted", fmt::format("auto-probe → https://www.{}/", c.maker->domain),
                                 t + 30));
    // Zero to three failed attempts, alternating "not_found" and "blocked", spaced 30 seconds
    // apart after the probe.
    unsigned misses = static_cast<unsigned>(r.between(0, 3));
    for (unsigned i = 0; i < misses; ++i)
      chain.push_back(ledger_entry(r.pick(kDistributors), i % 2 ? "blocked" : "not_found",
                                   i % 2 ? "captcha on the search page" : "no CAD listed", t + 60 + 30 * i));
    // Early chips end their ledger without a success, matching their lack of KiCad files below.
    if (c.shape != Shape::Early)
      chain.push_back(ledger_entry(winner, "OK", fmt::format("{} ok — got STEP and KiCad bundle", winner), t + 300));
    Json info{{"mpn", m},
              {"stage", "planned"},
              {"started_at", t},
              {"status", "in_progress"},
              {"fetched_via_chain", chain},
              {"description", fmt::format("{} in a {} package; see the datasheet for ratings.",
                                          r.pick(kFamilies), c.package->name)},
              {"package", c.package->name},
              {"datasheet_url", fmt::format("https://www.{}/lit/ds/{}.pdf", c.maker->domain, m)},
              {"product_url", fmt::format("https://www.{}/product/{}", c.maker->domain, m)}};
    // Each optional field below takes its own draw, and later chips depend on them. The fields are
    // left out at random so that readers of the records see them absent.
    if (r.chance(85)) info["manufacturer"] = c.maker->manufacturer;
    if (r.chance(40)) info["family"] = r.pick(kFamilies);
    if (has_step && r.chance(70)) info["step_source"] = r.chance(50) ? std::string("mfr") : winner;
    if (r.chance(10)) info["source_of_record"] = {{"kicad_sym", winner}, {"kicad_mod", winner}};
    if (r.chance(8)) info["chosen_up_axis"] = r.chance(50) ? "y" : "z";
    if (r.chance(6)) info["altium_source"] = "not_available";
    if (r.chance(6)) info["fusion_source"] = "not_available";
    // About one record in a hundred is cut to its first 60 characters of JSON, so it fails to
    // parse.
    if (r.chance(1)) {
      put_text(dir / "info.json", info.dump(2).substr(0, 60));  // cut short: does not parse
    } else {
      put(dir / "info.json", info);
    }

    // Canonical files and what the program keeps beside them.
    std::vector<std::string> artifacts;
    // Canonical files go through this lambda, so they are listed in `artifacts` for provenance and
    // the fetch log. Extra copies use `put_text` directly and stay unlisted.
    auto artifact = [&](const std::string& name, const std::string& content) {
      put_text(dir / name, content);
      artifacts.push_back(name);
    };
    // The datasheet is always the first artifact. Provenance never skips index 0, so the datasheet
    // always gets a provenance entry.
    artifact(m + ".pdf", sized("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", pdf_filler_, kib(150, 800)));
    // An extra datasheet revision that is not an artifact, so it never gets provenance or a
    // fetch-log entry.
    if (r.chance(20)) put_text(dir / (m + "-datasheet-rev" + std::to_string(r.between(1, 4)) + ".pdf"),
                               sized("%PDF-1.6\n", pdf_filler_, kib(100, 300)));
    if (has_step)
      artifact(m + ".step", sized(fmt::format("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('{}'),'2;1');\n"
                                              "FILE_NAME('{}.step','2024-05-01T10:00:00',(''),(''),'','','');\n"
                                              "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n",
                                              m, m),
                                  step_filler_, kib(20, 400)));
    // Three out of five chips take the fixed name. Otherwise the winner is used, except that a
    // "manufacturer" winner is replaced by "snapmagic". The draw happens whether or not KiCad
    // files are written.
    std::string origin = r.chance(60) ? "ultralibrarian" : winner == "manufacturer" ? "snapmagic" : winner;
    if (has_kicad) {
      // The same text serves as the canonical files and as the per-origin copies. The optional
      // second copies are generated afresh and so differ from them.
      std::string sym = kicad_symbol(c, r), mod = kicad_footprint(c, r);
      artifact(m + ".kicad_sym", sym);
      artifact(m + ".kicad_mod", mod);
      put_text(dir / (m + "." + origin + ".kicad_sym"), sym);
      put_text(dir / (m + "." + origin + ".kicad_mod"), mod);
      if (r.chance(35)) {
        put_text(dir / (m + ".snapmagic.kicad_sym"), kicad_symbol(c, r));
        put_text(dir / (m + ".snapmagic.kicad_mod"), kicad_footprint(c, r));
      }
    }
    // Only complete chips carry the binary library files: either one integrated library (30%) or a
    // schematic and PCB pair. Every complete chip also gets the XML library.
    if (complete) {
      if (r.chance(30)) {
        artifact(m + ".IntLib", sized("", binary_filler_, kib(60, 250)));
      } else {
        artifact(m + ".SchLib", sized("", binary_filler_, kib(20, 120)));
        artifact(m + ".PcbLib", sized("", binary_filler_, kib(40, 300)));
      }
      // The XML library is padded with the model filler, so its body is STEP-like text behind an
      // XML head.
      artifact(m + ".lbr", sized(fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE eagle "
                                             "SYSTEM \"eagle.dtd\">\n<eagle version=\"9.6.2\"><!-- {} -->\n",
                                             m),
                                 step_filler_, kib(30, 150)));
    }

    // Provenance: what import recorded. Some files landed by hand (no record,
    // so the first inventory backfills them); a few datasheets are credited to
    // the KiCad library, which the backfill corrects.
    Json provenance = Json::object();
    bool hand_copied = r.chance(25);
    bool mislabelled_pdf = r.chance(5);
    // Artifact order is datasheet, model if any, symbol, footprint, then the libraries. Skipping
    // every third index from 1 therefore drops different file kinds depending on whether the chip
    // has a model.
    for (std::size_t i = 0; i < artifacts.size(); ++i) {
      const std::string& name = artifacts[i];
      if (hand_copied && i % 3 == 1) continue;
      bool pdf = name == m + ".pdf";
      bool step = name == m + ".step";
      // Datasheet and model are credited to the manufacturer, and the KiCad and library files to
      // the winner (discovery) and origin (content).
      std::string discovery = pdf || step ? "manufacturer" : winner;
      std::string content = pdf || step ? "manufacturer" : origin;
      // This overrides both credits for the datasheet alone; models and other files keep their
      // credit.
      if (pdf && mislabelled_pdf) discovery = content = "kicad";
      provenance[name] = {{"discovery_source", discovery},
                          {"content_origin", content},
                          {"url", pdf ? fmt::format("https://www.{}/lit/ds/{}.pdf", c.maker->domain, m)
                                      : fmt::format("https://www.{}/product/{}#cad", c.maker->domain, m)},
                          {"fetched_at", t + 300}};
    }
    if (!provenance.empty()) put(dir / (m + "-file-provenance.json"), provenance);

    // One entry per artifact. `size_bytes` is drawn, not measured, so it does not match the file
    // on disk.
    Json log = Json::array();
    for (const auto& name : artifacts)
      log.push_back({{"at", t + 300},
                     {"target", name},
                     {"src_path", fmt::format("/home/ruvo/project/partwell/incoming/{}-bundle/{}", m, name)},
                     {"size_bytes", r.between(1000, 900000)},
                     {"magic_ok", true}});
    put(dir / (m + "-fetch-log.json"), log);

    // About a fifth of the non-stub chips have no stock file.
    if (r.chance(80)) put(dir / "stock.json", stock(c, r));
    // Early chips stop here, leaving no validation, extraction or thumbnail files.
    if (!has_kicad) return;

    // Validation, extraction and thumbnails.
    std::string tally = r.pick(std::array<const char*, 4>{"golden", "golden_with_variants", "divergent", "golden"});
    // Non-empty only for `golden_with_variants`, which `tally` takes a quarter of the time;
    // "golden" fills two of the four slots.
    Json variants = Json::array();
    if (tally == "golden_with_variants")
      variants = Json::array({{{"kind", "footprint"}, {"source", "snapmagic"}, {"note", "pad size differs"}},
                              {{"kind", "symbol"}, {"source", origin}, {"note", "pin names abbreviated"}}});
    // The status and the tool result share the same tally and variant list, so the two files agree
    // for every chip.
    put(dir / (m + "-validation-status.json"),
        Json{{"schema_version", "1"},
             {"validated_at", t + 600},
             {"tally_status", tally},
             {"sources_compared", Json::array({"pinmine", origin})},
             {"sources_missing", Json::array({"altium"})},
             {"variants", variants},
             {"summary", fmt::format("{} sources agree on {} pins", 2, c.package->pads)}});
    put(dir / (m + "-tally.result.json"),
        Json{{"schema_version", "1"}, {"status", tally}, {"exit_code", 0}, {"mpn", m}, {"summary", "compared"},
             {"sources_compared", Json::array({"pinmine", origin})}, {"hints", Json::array()}, {"variants", variants}});
    // A failed extraction still writes its result file, with exit code 3, but skips the symbol,
    // footprint and SVG outputs that the result lists.
    bool extracted = r.chance(70);
    put(dir / (m + "-extraction.result.json"),
        Json{{"schema_version", "2"},
             {"status", extracted ? "ok" : "needs_better_pdf"},
             {"exit_code", extracted ? 0 : 3},
             {"mpn", m},
             {"manufacturer", c.maker->manufacturer},
             {"datasheet_used", (dir / (m + ".pdf")).string()},
             {"datasheet_sha256", fmt::format("{:016x}{:016x}{:016x}{:016x}", r.next(), r.next(), r.next(), r.next())},
             {"summary", extracted ? "symbol and footprint extracted" : "pin table not found"},
             {"hints", Json::array({{{"action", "use_datasheet_extracted_footprint"}, {"package", c.package->name}}})},
             {"outputs",
              {{"symbol_json", (dir / (m + "-symbol.extracted.json")).string()},
               {"footprint_json", (dir / (m + "-footprint.extracted.json")).string()},
               {"footprint_svg", (dir / (m + "-footprint.pinmine.svg")).string()},
               {"footprint_svg_source", "pinmine"}}}});
    if (extracted) {
      Json pins = Json::array();
      for (unsigned i = 0; i < c.package->pads; ++i)
        pins.push_back({{"number", std::to_string(i + 1)}, {"name", fmt::format("P{}", i)}, {"type", "passive"}});
      put(dir / (m + "-symbol.extracted.json"), Json{{"mpn", m}, {"pins", pins}});
      put(dir / (m + "-footprint.extracted.json"), Json{{"mpn", m}, {"package", c.package->name}, {"pads", pins}});
      put_text(dir / (m + "-symbol.pinmine.svg"), svg_thumbnail(c, "symbol (pinmine)", r));
      put_text(dir / (m + "-footprint.pinmine.svg"), svg_thumbnail(c, "footprint (pinmine)", r));
    }

    // A failure drops only the footprint SVG. It then shows in `-thumbs.json` as ok false and in
    // `.thumb-errors.json`.
    bool thumbs_failed = r.chance(4);
    put_text(dir / (m + "-symbol.svg"), svg_thumbnail(c, "symbol", r));
    if (!thumbs_failed) put_text(dir / (m + "-footprint.svg"), svg_thumbnail(c, "footprint", r));
    // PNG sizes shrink for light chips as the other bulky files do. The optional second render
    // draws its size only when the 30% chance passes.
    if (has_step) put_text(dir / (m + "-3d-iso.png"), png_thumbnail(kib(18, 90), binary_filler_));
    if (has_step && r.chance(30)) put_text(dir / (m + "-3d-iso-yup.png"), png_thumbnail(kib(18, 90), binary_filler_));
    if (complete && r.chance(50)) put_text(dir / (m + "-symbol.altium.svg"), svg_thumbnail(c, "symbol (altium)", r));
    // Ordered, so the keys stay in the order they are set, unlike the sorted `Json` records.
    OrderedJson thumbs;
    thumbs["mpn"] = m;
    thumbs["rendered_at"] = t + 700;
    thumbs["thumbnails"] = {{"symbol", {{"file", m + "-symbol.svg"}, {"ok", true}}},
                            {"footprint", {{"file", m + "-footprint.svg"}, {"ok", !thumbs_failed}}},
                            {"threeD",
                             {{"file", m + "-3d-iso.png"},
                              {"ok", has_step},
                              {"inferredSourceUpAxis", r.chance(20) ? "y" : "z"},
                              {"bbox", {-2.5, -2.5, 0.0, 2.5, 2.5, 1.1}}}}};
    put(dir / (m + "-thumbs.json"), thumbs);
    // The "3d" message is empty when a model exists.
    if (thumbs_failed)
      put(dir / ".thumb-errors.json", Json{{"fp", "glyphcast: footprint has no pads on F.Cu"},
                                           {"3d", has_step ? "" : "no STEP model"}});

    // Only some complete chips get this record. Its keys keep insertion order, and the pin-1
    // position is fixed regardless of the package.
    if (complete && r.chance(40)) {
      OrderedJson partloom;
      partloom["mpn"] = m;
      // Month and day digits are drawn separately from fixed prefixes, giving months 1–9 and days
      // 10–19.
      partloom["signed_at"] = fmt::format("2025-0{}-1{}T09:30:00Z", r.between(1, 9), r.between(0, 9));
      partloom["user_placed_pin1"] = {{"corner", r.pick(std::array<const char*, 4>{"NW", "NE", "SW", "SE"})},
                                      {"x", -2.475},
                                      {"y", -1.905}};
      partloom["measurements"] = {{"passes", r.chance(90)}, {"pitch_mm", 1.27}, {"body_mm", {3.9, 4.9}}};
      put(dir / (m + ".partloom.json"), partloom);
    }
    // Now and then a tool leaves a working folder; the inventory ignores it.
    if (r.chance(3)) {
      // The nested folder is written through `put_text`, so its file counts toward the totals.
      fs::create_directories(dir / "_extract");
      put_text(dir / "_extract" / "readme.txt", "unpacked bundle\n");
    }
  }

 private:
  // Builds one of two stock layouts, chosen half and half. The first has a single distributor
  // block. The second has three drawn variant entries (plain, R and T suffixes) plus a detailed
  // block reporting the same on-hand count.
  Json stock(const Chip& c, Random& r) {
    std::uint64_t on_hand = r.between(0, 250000);
    // `on_hand` is drawn before the layout choice, so both layouts consume the same leading draw.
    if (r.chance(50))
      return Json{{"checked_at", "via ruvo-parts-search"},
                  {"source", "ruvo-parts-search"},
                  {"mouser",
                   {{"vendor_pn", fmt::format("595-{}", c.mpn)},
                    {"mpn", c.mpn},
                    {"manufacturer", c.maker->manufacturer},
                    {"stock", on_hand},
                    {"stock_text", fmt::format("{} in stock", on_hand)},
                    {"lead_time", "6 weeks"},
                    {"lifecycle", r.chance(90) ? "active" : "nrnd_or_eol"},
                    {"unit_price", "$1.23"},
                    {"price_tiers", Json::array({{{"price", "$1.23"}, {"qty", 1}}, {{"price", "$0.87"}, {"qty", 100}}})},
                    {"product_url", fmt::format("https://www.mouser.com/ProductDetail/{}", c.mpn)},
                    {"image_url", fmt::format("https://www.mouser.com/images/{}.jpg", c.mpn)},
                    {"flags", Json::array({"RoHS"})}}}};
    // The base MPN and two suffixed forms, each with its own drawn stock count.
    Json variants = Json::array();
    for (const char* suffix : {"", "R", "T"})
      variants.push_back({{"mpn", c.mpn + suffix},
                          {"mouser_pn", fmt::format("595-{}{}", c.mpn, suffix)},
                          {"stock", r.between(0, 90000)},
                          {"unit_price", "$2.10"},
                          {"package", c.package->name},
                          {"lifecycle", "active"},
                          {"lead_time", "12 weeks"},
                          {"product_url", fmt::format("https://www.mouser.com/ProductDetail/{}{}", c.mpn, suffix)},
                          {"datasheet_url", fmt::format("https://www.{}/lit/ds/{}.pdf", c.maker->domain, c.mpn)}});
    return Json{{"checked_at", "2025-06-02T14:05:00Z"},
                {"primary_variant", c.mpn},
                {"primary_reason", "highest_stock"},
                {"variants", variants},
                {"mouser",
                 {{"mouser_pn", fmt::format("595-{}", c.mpn)},
                  {"in_stock", on_hand},
                  {"expected_dates", Json::array({{{"qty", 5000}, {"date", "2025-08-01"}}})},
                  {"min_order", 1},
                  {"multiple", 1},
                  {"lead_time_weeks", 12},
                  {"lifecycle", "active"},
                  {"price_breaks", Json::array({{{"qty", 1}, {"unit_price_usd", 2.1}},
                                                {{"qty", 10}, {"unit_price_usd", 1.74}},
                                                {{"qty", 100}, {"unit_price_usd", 1.32}}})},
                  {"product_url", fmt::format("https://www.mouser.com/ProductDetail/{}", c.mpn)},
                  {"rohs", true},
                  {"datasheet_url", fmt::format("https://www.{}/lit/ds/{}.pdf", c.maker->domain, c.mpn)}}}};
  }

  // Both overloads pretty-print with two spaces and end with a newline. They differ only in key
  // order: sorted for `Json`, insertion order for `OrderedJson`.
  void put(const fs::path& path, const Json& value) { put_text(path, value.dump(2) + "\n"); }
  void put(const fs::path& path, const OrderedJson& value) { put_text(path, value.dump(2) + "\n"); }
  // Every file but the root README goes through here, which keeps `files_` and `bytes_` in step
  // with what was written.
  void put_text(const fs::path& path, const std::string& content) {
    write_bytes(path, content);
    ++files_;
    bytes_ += content.size();
  }

  fs::path root_;
  // Shared by every chip, so a chip's content depends on all the draws made for the chips before
  // it.
  Random random_;
  // Shared read-only bulk text, each reused for many files.
  std::string step_filler_, pdf_filler_, binary_filler_;
  std::size_t files_ = 0;
  std::uint64_t bytes_ = 0;
};

// Plans all chips from its own generator, separate from the writer's stream. Each chip takes a
// package draw, a shape roll, a suffix draw and, when asked for, a light draw.
std::vector<Chip> plan_chips(std::size_t count, std::uint64_t seed, unsigned light_percent) {
  Random r(seed);
  std::vector<Chip> chips;
  for (std::size_t i = 0; i < count; ++i) {
    // Makers rotate by index, so with 16 entries each maker gets every sixteenth chip.
    const Maker& maker = kMakers[i % kMakers.size()];
    const Package& package = r.pick(kPackages);
    unsigned roll = static_cast<unsigned>(r.between(0, 99));
    // The roll splits as 0–9 stub, 10–19 early, 20–44 partial and 45–99 complete, giving about
    // 10%, 10%, 25% and 55%.
    Shape shape = roll < 10 ? Shape::Stub : roll < 20 ? Shape::Early : roll < 45 ? Shape::Partial : Shape::Complete;
    // The index keeps names unique; the suffix reads like an ordering code.
    std::string mpn = fmt::format("{}{}{}", maker.prefix, 1000 + i,
                                  r.pick(std::array<const char*, 6>{"DR", "YBGR", "IDBVR", "-Q1", "T6", "RGER"}));
    // Drawn only when asked for, so a library without light chips stays as it was.
    bool light = light_percent > 0 && r.chance(light_percent);
    // Start times are spaced one hour apart by index.
    chips.push_back({mpn, &maker, &package, shape, 1760000000 + i * 3600, light});
  }
  return chips;
}

// Exit status 2 marks a usage error, kept apart from 1 for a failed run.
int usage() {
  std::cerr << "usage: synthetic_library <OUT_DIR> [--chips N] [--seed S] [--light PERCENT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is positional. The rest must come in flag–value pairs.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  fs::path out = args[0];
  std::size_t chips = 1000;
  std::uint64_t seed = 20250601;
  unsigned light = 0;
  // A flag without a value, an unknown flag, or a light share above 100 ends with usage.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--chips")
      chips = std::stoul(args[i + 1]);
    else if (args[i] == "--seed")
      seed = std::stoull(args[i + 1]);
    else if (args[i] == "--light" && std::stoul(args[i + 1]) <= 100)
      light = static_cast<unsigned>(std::stoul(args[i + 1]));
    else
      return usage();
  }
  // Refuses to touch an existing output rather than merging into it.
  if (fs::exists(out)) {
    std::cerr << out.string() << " exists; remove it first to generate a new library\n";
    return 1;
  }
  try {
    fs::path partial = out;
    // The folder name carries the process id, so concurrent runs for the same output write to
    // separate folders.
    partial += fmt::format(".partial-{}", ::getpid());
    // Clears any earlier folder left by a process that had the same id.
    fs::remove_all(partial);
    LibraryWriter writer(partial, seed);
    // The chips are written in plan order, which the shared generator needs for the output to
    // repeat.
    for (const Chip& c : plan_chips(chips, seed, light)) writer.write_chip(c);
    // A stray file in the root is not a chip.
    write_bytes(partial / "README.txt", "synthetic library for the inventory benchmark\n");
    // Only a run that wrote every chip and the README reaches this rename; any exception leaves
    // the partial folder in place instead.
    fs::rename(partial, out);
    // The `+ 1` counts the README, which bypasses the writer. The byte total excludes it.
    std::cout << fmt::format("wrote {} chips, {} files, {:.1f} MB to {}\n", chips, writer.files() + 1,
                             writer.bytes() / 1e6, out.string());
  } catch (const std::exception& e) {
    std::cerr << "synthetic_library: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
