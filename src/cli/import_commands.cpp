// Commands that bring files into the library and police them: import, pull,
// backfill-provenance, pdf-check, pup-pdf-fetch.
#include <memory>

#include "cli/commands.h"
#include "cli/import_followups.h"
#include "core/clock.h"
#include "core/file_io.h"
#include "core/text.h"
#include "import/content_check.h"
#include "import/import_path.h"
#include "import/pdf_check.h"
#include "import/provenance.h"
#include "import/provenance_backfill.h"
#include "library/chip_listing.h"
#include "library/library_root.h"
#include "cli/browser_context.h"
#include "cli/command_heartbeat.h"
#include "core/waits.h"
#include "desktop_bridge/bridge_client.h"
#include "library/chip_layout.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/source.h"
#include "sourcing/manufacturer_detection.h"

namespace pw::cli {

namespace {

// The options import and pull share; only their help texts differ.
struct ImportArgs {
  std::string path;
  OptionalText mpn;
  bool no_validate = false;
  std::string discovery_source = "unknown";
  std::string content_origin = "unknown";
  std::string source_url;
};

void add_provenance_options(CLI::App* cmd, ImportArgs& a, const std::string& discovery_help,
                            const std::string& origin_help) {
  text_option(cmd, "--discovery-source", a.discovery_source, discovery_help, "DISCOVERY_SOURCE")
      ->capture_default_str();
  text_option(cmd, "--content-origin", a.content_origin, origin_help, "CONTENT_ORIGIN")->capture_default_str();
  text_option(cmd, "--source-url", a.source_url, "URL of the page/download this file came from", "SOURCE_URL");
}

// Imports a local file and runs what follows every import. `pulled` marks
// the file as brought in by `pull`, which words the end differently.
Status import_and_follow_up(CommandContext& ctx, const ImportArgs& a, const fs::path& local, bool pulled) {
  ImportRequest request{local, a.mpn.get(),
                        provenance_from_options(a.discovery_source, a.content_origin, a.source_url)};
  auto imported = import_path(library_root(), request, unix_now_seconds());
  if (!imported) return imported.error();
  ctx.out.line("imported into {}", imported->chip_dir.string());
  for (const auto& name : imported->copied) ctx.out.line("  + {}", name);
  for (const auto& line : imported->refused) ctx.out.warn("{}", line);
  if (imported->copied.empty() && !pulled) ctx.out.line("  (no recognized files found in {})", local.string());
  std::string mpn = a.mpn.given() ? a.mpn.value : imported->chip_dir.filename().string();
  run_import_followups(ctx, mpn, imported->chip_dir, {!a.no_validate, pulled ? "pulled" : "imported"});
  return success();
}

Status run_import(CommandContext& ctx, const ImportArgs& a) { return import_and_follow_up(ctx, a, a.path, false); }

Status run_pull(CommandContext& ctx, const ImportArgs& a) {
  fs::path local_dir = incoming_dir(library_root());
  if (auto made = make_directories(local_dir); !made) return made;
  ctx.out.line("pulling {} → {}", a.path, local_dir.string());
  BridgeClient bridge = BridgeClient::from_environment(ctx.out, ctx.err);
  auto local = bridge.pull_file(a.path, local_dir.string());
  if (!local) return local.error();
  ctx.out.line("pulled to {}", *local);
  return import_and_follow_up(ctx, a, *local, true);
}

Status run_pdf_check(Reporter& out, const OptionalText& only, bool repair) {
  auto sweep = sweep_pdfs(library_root(), only.get(), repair, unix_now_seconds());
  if (!sweep) return sweep.error();
  out.line("PDF check: {}/{} real PDFs ({} chips have no PDF){}", sweep->real, sweep->present, sweep->without_pdf,
           repair ? "; --repair active" : "");
  if (sweep->bogus.empty()) return success();
  out.blank();
  out.line("Bogus PDFs (HTML masquerading as %PDF-):");
  for (const auto& b : sweep->bogus) {
    out.line("  ❌ {} ({} bytes){}", b.mpn, b.size, repair ? " → DELETED" : "");
    out.line("     first 60 bytes: {}", utf8_prefix(b.preview, 60));
  }
  out.blank();
  if (repair)
    out.hint("bogus PDFs deleted + info.json.fetched_via_chain updated. Run `ruvo-partwell next-source <MPN>` to see "
             "what to try next.");
  else
    out.hint("re-run with --repair to delete bogus PDFs + record html_masquerade in fetched_via_chain. Then refetch "
             "from next ladder source.");
  return Error(fmt::format("found {} bogus PDF(s)", sweep->bogus.size()));
}

// Lists the chips itself rather than through the inventory: the inventory
// backfills every chip as it reads it, which would leave nothing to report.
Status run_backfill_provenance(Reporter& out, const OptionalText& only) {
  fs::path root = library_root();
  auto chips = list_chip_dirs(root);
  if (!chips) return chips.error();
  std::uint64_t now = unix_now_seconds();
  std::size_t recovered_chips = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> unrecorded;
  for (const auto& chip : *chips) {
    if (only.given() && chip.mpn != only.value) continue;
    auto report = backfill_chip(chip.dir, chip.mpn, now);
    if (!report) return report.error();
    if (!report->recovered.empty()) {
      ++recovered_chips;
      out.line("  {} → recovered source for: {}", chip.mpn, join(report->recovered, ", "));
    }
    if (!report->unrecorded.empty()) unrecorded.emplace_back(chip.mpn, report->unrecorded);
  }
  out.blank();
  out.line("backfill: recovered provenance on {} chip(s).", recovered_chips);
  if (!unrecorded.empty()) {
    out.blank();
    out.line("Source genuinely UNRECORDED (no signal to derive from — refetch to capture):");
    for (const auto& [mpn, names] : unrecorded) out.line("  {}: {}", mpn, join(names, ", "));
  }
  return success();
}

// The first link on the rendered page that looks like the part's datasheet:
// a vendor resource path to a PDF, or a link saying "datasheet" to a PDF.
constexpr std::string_view kDatasheetAnchorScript = R"JS((function () {
  var links = document.querySelectorAll("a");
  for (var i = 0; i < links.length; i++) {
    var href = links[i].getAttribute("href") || "";
    if (/\/resource\/.*\.pdf/i.test(href) ||
        (/datasheet/i.test(links[i].textContent || "") && /\.pdf/i.test(href))) return links[i].href;
  }
  return "";
})())JS";

struct PdfFetchArgs {
  std::string mpn;
  OptionalText page_url, pdf_url;
  std::string source = "manufacturer";
  std::string session = "pw-pdf-grab";
};

Status run_pup_pdf_fetch(CommandContext& ctx, const PdfFetchArgs& a) {
  using namespace std::chrono_literals;
  if (Status valid = check_mpn(a.mpn); !valid) return valid;
  const fs::path chip = chip_dir(library_root(), a.mpn);
  std::error_code ec;
  if (!fs::is_directory(chip, ec))
    return Error(fmt::format("no chip directory at {} — heartbeat or import once first to create it", chip.string()));
  auto step = parse_fetch_source(a.source);
  if (!step) return Error(fmt::format("unknown source slug {}", a.source));
  auto record = [&](std::string_view result, const std::string& note) {
    (void)append_chain_entry(chip, a.mpn, *step, result, note, unix_now_seconds());
  };

  std::optional<CommandBrowser> browser;
  std::string pdf_url;
  if (a.pdf_url.given()) {
    pdf_url = a.pdf_url.value;
  } else {
    std::string page_url;
    if (a.page_url.given()) page_url = a.page_url.value;
    else if (auto maker = detect_manufacturer(a.mpn)) page_url = maker->url;
    else return Error(fmt::format("pass --pdf-url or --page-url for {}", a.mpn));
    (void)send_heartbeat(ctx, a.mpn, fmt::format("pup-pdf-fetch from {}: finding datasheet", a.source));
    browser.emplace(ctx);
    if (Status moved = browser->session().scrape_navigate(page_url); !moved) return moved;
    scaled_pause()(4000ms);
    auto anchor = browser->session().scrape_eval(std::string(kDatasheetAnchorScript));
    if (!anchor) return anchor.error();
    if (!anchor->is_string() || anchor->get<std::string>().empty()) {
      record(outcome::kPupNoPdfLink, fmt::format("no datasheet anchor on {}", shown_url(page_url)));
      return Error(fmt::format("no datasheet link found on {}; pass --pdf-url <direct-url>", shown_url(page_url)));
    }
    pdf_url = anchor->get<std::string>();
    ctx.out.ok("found datasheet: {}", shown_url(pdf_url));
  }

  (void)send_heartbeat(ctx, a.mpn, fmt::format("pup-pdf-fetch from {}: downloading datasheet", a.source));
  if (!browser) browser.emplace(ctx);
  auto fetched = browser->session().fetch_url(pdf_url);
  if (!fetched) return fetched.error();
  const std::string& body = fetched->bytes;
  const std::string& type = fetched->content_type;

  // The body is judged before it may replace anything: a vendor's HTML
  // answer must never cost the chip a datasheet it already has.
  if (!looks_like_pdf(body)) {
    record(outcome::kPupFetchNotPdf, fmt::format("content-type {}, {} bytes, head {}", type, body.size(),
                                                 lossy_utf8(std::string_view(body).substr(0, 4))));
    return Error(fmt::format("fetched bytes are not a PDF (content-type {}, {} bytes)", type, body.size()));
  }
  const fs::path target = chip / chip_file::pdf(a.mpn);
  if (Status written = write_file_atomic(target, body); !written) return written;
  ctx.out.ok("wrote {} ({} KB, {})", target.string(), body.size() / 1024, type);
  // Whoever's page carried the link, a datasheet is the maker's own document.
  (void)record_provenance(chip, a.mpn, {target.filename().string()},
                          Provenance{std::string(source_slug(*step)), "manufacturer", shown_url(pdf_url)},
                          unix_now_seconds());
  record(outcome::kOk, fmt::format("datasheet {} KB via fetch_url, %PDF verified", body.size() / 1024));
  run_import_followups(ctx, a.mpn, chip, {true, "imported"});
  return success();
}

}  // namespace

void register_import(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "import", "Import a downloaded file or zip into the library for an MPN");
  auto a = std::make_shared<ImportArgs>();
  positional(cmd, "PATH", a->path, "Path to a .zip, .step, .pdf, .kicad_mod, or .kicad_sym");
  tree.mpn_option(cmd, "--mpn", a->mpn, "MPN to file under (default: infer from filename)");
  flag_option(cmd, "--no-validate", a->no_validate, "Skip the post-import pinmine+tally validation step");
  add_provenance_options(
      cmd, *a,
      R"(Where the download link was FOUND, e.g. "digikey" when the link was on DigiKey's models page even though Ultra Librarian authored the file; Partloom shows this in tooltips as "found on DigiKey → made by UL")",
      R"(Who actually MADE the file, e.g. "manufacturer" for a STEP from the maker's own CDN, "ultralibrarian" when UL generated the KiCad bundle. This is the content attribution)");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_import(ctx, *a); });
}

void register_pull(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "pull", "Pull a file from the user's desktop and import it into the library",
                           "Pull a file from the user's desktop and import it into the library.\n\n"
                           "Example:\n"
                           "  ruvo-partwell pull 'C:\\Users\\me\\Downloads\\ul_TPS62840YBGR.zip' --mpn TPS62840YBGR");
  auto a = std::make_shared<ImportArgs>();
  positional(cmd, "REMOTE_PATH", a->path, "Windows/macOS path on the user's desktop");
  tree.mpn_option(cmd, "--mpn", a->mpn, "MPN to file under (default: infer from filename)");
  flag_option(cmd, "--no-validate", a->no_validate, "Skip the post-pull pinmine+tally validation step");
  add_provenance_options(cmd, *a, "Where did you FIND the download link?", "Who actually MADE the file?");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_pull(ctx, *a); });
}

void register_backfill_provenance(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "backfill-provenance",
      "Backfill provenance for files that landed without going through import",
      R"(Backfill provenance for files that landed without going through import (so their source isn't a bare "—"). Derives each present-but- un-provenanced file's origin from info.json (step_source / the sourcing-chain entry that succeeded) and records it; flags what it can't)");
  auto mpn = std::make_shared<OptionalText>();
  tree.mpn_option(cmd, "--mpn", *mpn, "Backfill only this MPN (default: every chip in library/)");
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_backfill_provenance(ctx.out, *mpn); });
}

void register_pdf_check(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "pdf-check", "Sweep every `<MPN>.pdf` and report HTML masquerading as PDF",
      R"(Sweep every chip's <MPN>.pdf and report which ones are HTML masquerading as a PDF (Cloudflare denial pages, "click to accept" interstitials, 404 HTML, etc.). Reads first 5 bytes; rejects anything not starting with `%PDF-`. With --repair, deletes the bogus file + records the failure in info.json.fetched_via_chain so the next refetch knows the previous source returned garbage. Always run this after a batch fetch to catch the silent footgun that lands HTML to .pdf when a vendor wall-blocks curl)");
  struct Args {
    OptionalText mpn;
    bool repair = false;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_option(cmd, "--mpn", a->mpn, "Check only this MPN (default: every chip in library/)");
  flag_option(cmd, "--repair", a->repair,
              "Delete bogus PDFs + record `html_masquerade` outcome in info.json.fetched_via_chain so next-source "
              "advances correctly");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_pdf_check(ctx.out, a->mpn, a->repair); });
}

void register_pup_pdf_fetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "pup-pdf-fetch",
      "Fetch a wall-blocked datasheet through the browser and save it as `library/<MPN>/<MPN>.pdf`",
      "Drive pup to a vendor page that wall-blocks curl, find the real PDF anchor on the rendered page, fetch it via "
      "`fetch().arrayBuffer()` inside the browser context (cookies + Cloudflare-passed Chrome fingerprint "
      "preserved), base64-transfer the bytes back, magic-byte validate, and save to `library/<MPN>/<MPN>.pdf`. The "
      "escape hatch for vendors that detect curl and serve HTML to it (Hanrun's Aliyun CDN, ST CDN, JST product "
      "pages, etc.) — proven pattern from the 2026-05-07 HR911105A recovery");
  auto a = std::make_shared<PdfFetchArgs>();
  tree.mpn_positional(cmd, a->mpn, "MPN to file the PDF under");
  optional_option(cmd, "--page-url", a->page_url,
                  "Vendor page to navigate to first; the PDF anchor is searched on the rendered page. With "
                  "--pdf-url too, this page is the referrer (its cookies are set) and the PDF URL is fetched directly",
                  "PAGE_URL");
  optional_option(cmd, "--pdf-url", a->pdf_url,
                  "Direct PDF URL, fetched inside the page; skips the anchor search", "PDF_URL");
  text_option(cmd, "--source", a->source,
              "Source slug for the chain ledger (manufacturer / snapmagic / mouser / digikey / arrow / cse_ul / "
              "lcsc). Default: `manufacturer`",
              "SOURCE")
      ->capture_default_str();
  text_option(cmd, "--session", a->session,
              "Accepted for older scripts; the page search runs in the scrape window and the download in the "
              "ruvo-partwell session, whichever id is given",
              "SESSION")
      ->capture_default_str();
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_pup_pdf_fetch(ctx, *a); });
}

}  // namespace pw::cli
