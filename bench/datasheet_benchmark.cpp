// Speed of the built-in datasheet check, against its goals:
//   - the pin table of a generated 60-page datasheet found and read
//     (poppler's words, the table, the column of the chip's package)
//     ≤ 1 s wall;
//   - `validate` of a chip with every sibling tool built in (extraction,
//     cross-check with its STEP body) ≤ 1.5 s wall, the program started as
//     the agent starts it.
// The machine is shared: the load average is printed beside the figures.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "builtin/datasheet/pin_extraction.h"
#include "core/process.h"
#include "support/datasheet_pdfs.h"
#include "support/kicad_corpus.h"
#include "support/step_fixtures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace pw::test;

namespace {

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return fmt::format("load average {} (1 min), {} (5 min) on {} cores", one, five, std::thread::hardware_concurrency());
}

PdfTableBlock lm358_table(std::size_t from, std::size_t to) {
  static const std::vector<std::vector<std::string>> rows = {
      {"1", "OUT1", "O", "Output, channel 1"},          {"2", "IN1\u2212", "I", "Inverting input, channel 1"},
      {"3", "IN1+", "I", "Noninverting input, channel 1"}, {"4", "GND", "\u2014", "Ground or negative supply"},
      {"5", "IN2+", "I", "Noninverting input, channel 2"}, {"6", "IN2\u2212", "I", "Inverting input, channel 2"},
      {"7", "OUT2", "O", "Output, channel 2"},          {"8", "V+", "\u2014", "Positive supply"}};
  PdfTableBlock t;
  t.caption = from == 0 ? "Table 5-1. Pin Functions" : "";
  t.x = {54, 110, 160, 210};
  if (from == 0) t.headings = {{"PIN", "", "TYPE", "DESCRIPTION"}, {"NO.", "NAME", "", ""}};
  t.rows.assign(rows.begin() + from, rows.begin() + to);
  return t;
}

// 60 pages of about 50 lines each; the pin table starts low on page 5 and
// goes on at the top of page 6.
std::vector<PdfPageSpec> sixty_pages() {
  std::vector<PdfPageSpec> pages;
  for (int p = 0; p < 60; ++p) pages.push_back({filler_text(52, p), {}, {}});
  pages[4] = {filler_text(40, 4), {lm358_table(0, 5)}, {}};
  pages[5] = {{}, {lm358_table(5, 8)}, filler_text(40, 5)};
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = PARTWELL_BENCH_PROGRAM;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--program") program = argv[i + 1];

  fs::path root = fs::temp_directory_path() / fmt::format("pw-datasheet-bench-{}", ::getpid());
  fs::path chip = root / "library" / "LM358DR";
  fs::create_directories(chip);
  fs::create_directories(root / "home");
  write_datasheet_pdf(chip / "LM358DR.pdf", sixty_pages());
  std::ofstream(chip / "LM358DR.kicad_sym") << pw::test::corpus_symbol("Amplifier_Operational", "LM2904");
  std::ofstream(chip / "LM358DR.kicad_mod")
      << corpus_footprint("Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm");
  write_step_blocks(chip / "LM358DR.step", {{-1.95, -2.45, 0.1, 1.95, 2.45, 1.75}});

  std::cout << "datasheet benchmark — " << load_average() << "\n";
  // In-process: the first run loads the datasheet module.
  auto first_start = Clock::now();
  auto first = pw::datasheet::extract_pin_table(chip, std::nullopt);
  double first_ms = ms_since(first_start);
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto run = pw::datasheet::extract_pin_table(chip, std::nullopt);
    runs.push_back(ms_since(start));
    if (run.status != "ok") {
      std::cerr << "extraction did not find the table: " << run.summary << "\n";
      return 1;
    }
  }
  std::cout << fmt::format("  60-page datasheet, pin table found ({}): first run {:.0f} ms (module load included), "
                           "median of 5 {:.0f} ms — goal ≤ 1000 ms: {}\n",
                           first.summary, first_ms, median(runs), std::max(first_ms, median(runs)) <= 1000 ? "met" : "MISSED");

  // The program, every tool built in, as the agent runs it.
  pw::ProcessOptions options;
  options.extra_env = {{"PARTWELL_LIB", (root / "library").string()},
                       {"HOME", (root / "home").string()},
                       {"PARTWELL_RENDERER", "builtin"},
                       {"PATH", "/usr/bin:/bin"},
                       {"PARTWELL_DASHBOARD_PORT", "9"}};
  std::vector<double> validate_runs;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto ran = pw::run_captured({program, "validate", "LM358DR"}, options);
    validate_runs.push_back(ms_since(start));
    if (!ran || ran->exit_code != 0 || ran->out.find("GOLDEN") == std::string::npos) {
      std::cerr << "validate did not end GOLDEN:\n" << (ran ? ran->out + ran->err : ran.error().message()) << "\n";
      return 1;
    }
  }
  std::cout << fmt::format("  validate, every tool built in (extraction + cross-check with STEP body): median of 5 "
                           "{:.0f} ms, slowest {:.0f} ms — goal ≤ 1500 ms: {}\n",
                           median(validate_runs), *std::max_element(validate_runs.begin(), validate_runs.end()),
                           median(validate_runs) <= 1500 ? "met" : "MISSED");
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
