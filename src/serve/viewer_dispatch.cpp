/*
 * open checks the MPN and the chip folder, then fills a Chip with the dashboard base address and
 * one clock reading, and open_kind branches on the kind. Most kinds check the chip's file, start
 * the matching viewer when no probe answers, and post content to it through curl; if that load
 * fails, all but lbr fall back to a dashboard asset or thumbnail address. Every answer that
 * carries a URL goes through opened, which adds the cached desktop-bridge status, the only mutable
 * state kept between requests, guarded by status_mutex_.
 */
#include "serve/viewer_dispatch.h"

#include <unistd.h>

#include <sstream>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/environment.h"
#include "core/file_io.h"
#include "core/json_text.h"
#include "core/runtime_settings.h"
#include "core/scratch_file.h"
#include "core/text.h"
#include "deliver/library_build.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "library/library_root.h"
#include "desktop_bridge/bridge_client.h"
#include "tools/curl_commands.h"
#include "tools/sibling_tools.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// Start-up allows up to 30 probes 200 ms apart, each given 1 second, so a viewer that never
// answers costs roughly 29 × 0.2 + 30 × 1 = 35.8 seconds.
constexpr int kStartupProbes = 30;
constexpr std::chrono::milliseconds kStartupPause{200};
constexpr unsigned kProbeLimitSeconds = 1;
// The desktop-bridge status is reused for 15,000 ms after it was taken.
constexpr std::uint64_t kStatusCacheMillis = 15'000;

// Seconds each viewer's load post may take, handed to curl_post_file; the symbol load gets the
// longest and the .lbr load the shortest.
constexpr unsigned kStepLoadLimit = 60;
constexpr unsigned kSymbolLoadLimit = 90;
constexpr unsigned kFootprintLoadLimit = 70;
constexpr unsigned kLibraryLoadLimit = 30;

const char* const kJsonHeader = "Content-Type: application/json";


HttpAnswer error_answer(int status, const std::string& message) {
  return {status, to_compact_json(OrderedJson{{"error", message}})};
}

std::string local_url(std::uint16_t port, const std::string& path) {
  return loopback_url(port, path);
}

// The first chip, by MPN, that holds its own STEP model.
std::optional<fs::path> first_step_file(const fs::path& library_root) {
  // A failed listing and a library without any STEP file both give nullopt.
  auto chips = list_chip_dirs(library_root);
  if (!chips) return std::nullopt;
  for (const auto& chip : *chips) {
    fs::path step = chip.dir / chip_file::step(chip.mpn);
    if (is_plain_file(step)) return step;
  }
  return std::nullopt;
}

}  // namespace

// Per-request facts gathered once by open, so every kind's branch uses the same folder, base
// address and clock reading.
struct ViewerDispatch::Chip {
  std::string mpn;
  fs::path dir;
  fs::path library_root;
  std::string base;  // the dashboard's public address, no trailing "/"
  std::uint64_t now_ms = 0;

  fs::path file(const std::string& name) const { return dir / name; }
  bool has(const std::string& name) const { return is_plain_file(file(name)); }
};

ViewerHost ViewerHost::system(Machine machine) {
  ViewerHost host;
  host.machine = std::move(machine);
  host.proxy = ProxyEnvironment::from_environment();
  host.dashboard_port = pw::dashboard_port();
  host.temp_dir = pw::temp_dir();
  return host;
}

ViewerDispatch::ViewerDispatch(ViewerHost host, Reporter& out) : host_(std::move(host)), out_(out) {}

HttpAnswer ViewerDispatch::open(const OpenRequest& request, const fs::path& library_root) {
  if (!is_valid_mpn(request.mpn)) return error_answer(400, "invalid mpn");
  Chip chip;
  chip.mpn = request.mpn;
  chip.dir = chip_dir(library_root, request.mpn);
  chip.library_root = library_root;
  std::error_code ec;
  // The error code is swallowed: a folder that cannot be examined is answered as missing, with
  // 404.
  if (!fs::is_directory(chip.dir, ec)) return error_answer(404, fmt::format("no library/{}/", request.mpn));
  chip.base = public_url(host_.proxy, host_.dashboard_port);
  while (!chip.base.empty() && chip.base.back() == '/') chip.base.pop_back();
  // Taken once here; viewer_url uses it as the reload stamp.
  chip.now_ms = host_.machine.now_millis();
  return open_kind(request, chip);
}

HttpAnswer ViewerDispatch::open_kind(const OpenRequest& request, const Chip& chip) {
  const std::string& kind = request.kind;
  const std::string& mpn = chip.mpn;

  // Partloom is only started, not probed or loaded, and its answer names the tool instead of a
  // URL.
  if (kind == "partloom") {
    auto started = host_.machine.start_detached(tools::partloom_view_library(chip.dir), std::nullopt);
    if (!started) return error_answer(500, fmt::format("ruvo-partloom unavailable: {}", started.error().message()));
    return {200, to_compact_json(OrderedJson{{"ok", true}, {"tool", "partloom"}})};
  }

  if (kind == "chip3d") {
    if (!chip.has(chip_file::step(mpn))) return error_answer(404, fmt::format("no {}", chip_file::step(mpn)));
    // The viewer is started before the file is read, and a failed read or load falls back to the
    // dashboard's own asset URL for the STEP file.
    ensure_step_viewer(chip.library_root);
    auto bytes = read_file(chip.file(chip_file::step(mpn)));
    if (bytes && load(local_url(kStepViewerPort, "/api/load"), fmt::format("X-Filename: {}", chip_file::step(mpn)), *bytes,
                      kStepLoadLimit))
      return opened(viewer_url(kStepViewerPort, chip));
    out_.warn("ruvo-step /api/load failed for {}; falling back to asset URL", mpn);
    return opened(fmt::format("{}/asset/{}/{}", chip.base, mpn, chip_file::step(mpn)));
  }

  if (kind == "symbol") {
    if (!chip.has(chip_file::kicad_sym(mpn))) return error_answer(404, fmt::format("no {}", chip_file::kicad_sym(mpn)));
    ensure_viewer(kSymbolViewerPort, tools::viewer_serve("ruvo-symbol", kSymbolViewerPort));
    // The symbol viewer is sent the chip folder path, the MPN and the request's source rather than
    // file content.
    OrderedJson body{{"dir", chip.dir.string()}, {"mpn", mpn}, {"source", request.source}};
    if (load(local_url(kSymbolViewerPort, "/load"), kJsonHeader, to_compact_json(body), kSymbolLoadLimit))
      return opened(viewer_url(kSymbolViewerPort, chip));
    out_.warn("ruvo-symbol /load (dir) failed for {}; falling back to raw SVG", mpn);
    return opened(fmt::format("{}/thumb/{}/symbol", chip.base, mpn));
  }

  if (kind == "footprint") {
    if (!chip.has(chip_file::kicad_mod(mpn))) return error_answer(404, fmt::format("no {}", chip_file::kicad_mod(mpn)));
    ensure_viewer(kFootprintViewerPort, tools::viewer_serve("ruvo-footprint", kFootprintViewerPort));
    auto text = read_file(chip.file(chip_file::kicad_mod(mpn)));
    // Unlike the symbol, the footprint is sent as its file text inside the JSON body.
    if (text && load(local_url(kFootprintViewerPort, "/load"), kJsonHeader,
                     to_compact_json(OrderedJson{{"kicadMod", *text}, {"footprintName", mpn}}), kFootprintLoadLimit))
      return opened(viewer_url(kFootprintViewerPort, chip));
    out_.warn("ruvo-footprint /load failed for {}; falling back to raw SVG", mpn);
    return opened(fmt::format("{}/thumb/{}/footprint", chip.base, mpn));
  }

  if (kind == "lbr") {
    if (!chip.has(chip_file::kicad_sym(mpn)) && !chip.has(chip_file::kicad_mod(mpn)))
      return error_answer(404, fmt::format("no {} or .kicad_mod to build an .lbr", chip_file::kicad_sym(mpn)));
    ensure_viewer(kLibraryViewerPort, tools::viewer_serve("ruvo-lbr", kLibraryViewerPort));
    fs::path library = built_library_path(chip.dir, mpn);
    // Only the library's presence counts: ruvo-lbr may complain and still write it.
    (void)generate_library(host_.machine.run, chip.dir, mpn, library);
    // A library that exists but cannot be read, or a failed load, ends in 500; this kind has no
    // fallback address.
    auto text = is_plain_file(library) ? read_file(library) : std::nullopt;
    if (text && load(local_url(kLibraryViewerPort, "/load"), kJsonHeader, to_compact_json(OrderedJson{{"lbr", *text}}),
                     kLibraryLoadLimit))
      return opened(viewer_url(kLibraryViewerPort, chip));
    out_.warn("ruvo-lbr generate/load failed for {}", mpn);
    return error_answer(500, fmt::format("could not build .lbr for {}", mpn));
  }

  if (kind == "datasheet") {
    if (!chip.has(chip_file::pdf(mpn))) return error_answer(404, fmt::format("no {}", chip_file::pdf(mpn)));
    // No load step here: the viewer is only started, and the answer's address passes the dashboard
    // asset URL and the title as percent-encoded query parameters.
    ensure_viewer(kPdfViewerPort, tools::pdf_viewer_serve(kPdfViewerPort));
    // The viewer fetches the PDF itself from the dashboard.
    std::string asset = fmt::format("{}/asset/{}/{}", chip.base, mpn, chip_file::pdf(mpn));
    return opened(fmt::format("{}v?src={}&title={}%20datasheet", public_url(host_.proxy, kPdfViewerPort),
                              percent_encode(asset), percent_encode(mpn)));
  }

  // Only checks that the large rendered PNG exists and points at its thumbnail route; no viewer is
  // involved.
  if (kind == "chip3d-yup") {
    if (!chip.has(chip_file::iso_view_png(mpn, "yup", true)))
      return error_answer(404, fmt::format("no {} — run `glyphcast scan`", chip_file::iso_view_png(mpn, "yup", true)));
    return opened(fmt::format("{}/thumb/{}/chip3d-yup-lg", chip.base, mpn));
  }

  // Any other kind, an empty one included, is a 400.
  return error_answer(400, fmt::format("unknown kind {} (want chip3d|symbol|footprint|lbr|datasheet)", kind));
}

// Each call consults desktop_bridge, so this may wait on the status lock or run the status check.
HttpAnswer ViewerDispatch::opened(const std::string& url) {
  return {200, to_compact_json(OrderedJson{{"ok", true}, {"url", url}, {"desktopBridge", desktop_bridge()}})};
}

// The reload stamp makes the browser fetch the page again although its
// address did not change; the title names the chip in the tab.
std::string ViewerDispatch::viewer_url(std::uint16_t port, const Chip& chip) const {
  // E.g. MPN "LM358" at now_ms 5000 gives "<public address>?reload=5000&title=LM358".
  return fmt::format("{}?reload={}&title={}", public_url(host_.proxy, port), chip.now_ms, percent_encode(chip.mpn));
}

bool ViewerDispatch::answers(std::uint16_t port) const {
  // A viewer counts as up when the curl probe of its root on the loopback address succeeds within
  // kProbeLimitSeconds; a run that fails counts as down.
  auto probe = host_.machine.run(tools::curl_probe(local_url(port, "/"), kProbeLimitSeconds));
  return probe && probe->success();
}

void ViewerDispatch::wait_until_up(std::uint16_t port) const {
  // There is no pause after the last probe, and running out of probes without an answer is not
  // reported.
  for (int probe = 1; probe <= kStartupProbes; ++probe) {
    if (answers(port)) return;
    if (probe < kStartupProbes) host_.machine.pause(kStartupPause);
  }
}

// A viewer that does not come up is no error here: the load that follows
// fails and the caller falls back.
void ViewerDispatch::ensure_viewer(std::uint16_t port, const std::vector<std::string>& start) const {
  if (answers(port)) return;
  if (!host_.machine.start_detached(start, std::nullopt)) return;  // nothing started, nothing to wait for
  wait_until_up(port);
}

// The STEP viewer cannot start without a model, so it is started with the
// first one the library holds; the requested chip's model is loaded after.
void ViewerDispatch::ensure_step_viewer(const fs::path& library_root) const {
  // first_step_file is searched only when the viewer is down; with no STEP file anywhere nothing
  // is started and the later load fails.
  if (answers(kStepViewerPort)) return;
  auto step = first_step_file(library_root);
  if (!step) return;
  if (!host_.machine.start_detached(tools::step_view(kStepViewerPort, *step), std::nullopt)) return;
  wait_until_up(kStepViewerPort);
}

// The body travels in a private file of its own (never on the command line,
// which has a length limit and is visible to every user); concurrent
// requests each get their own.
bool ViewerDispatch::load(const std::string& url, const std::string& header, const std::string& body,
                          unsigned limit_seconds) const {
  // The pid goes into the file name prefix; ScratchFile::create writes the body there, and a
  // failed create counts as a failed load.
  auto file = ScratchFile::create(host_.temp_dir, fmt::format("pw-load-{}", ::getpid()), ".bin", body);
  if (!file) return false;
  auto posted = host_.machine.run(tools::curl_post_file(url, header, file->path(), limit_seconds));
  return posted && posted->success();
}

// Held while ruvo-desktop answers (at most 3 seconds), so requests arriving
// meanwhile reuse that answer instead of asking again.
bool ViewerDispatch::desktop_bridge() {
  std::lock_guard<std::mutex> lock(status_mutex_);
  // Read here, not at the request's start: a load may have taken a minute.
  std::uint64_t now = host_.machine.now_millis();
  // The now >= check treats a clock that moved backwards as stale; e.g. taken at 10,000 ms, a call
  // at 24,999 reuses the answer and one at 25,000 asks again.
  if (status_ && now >= status_taken_ms_ && now - status_taken_ms_ < kStatusCacheMillis) return *status_;
  // The client's reports go to a discarded stream, so the status check adds nothing to the
  // server's output.
  std::ostringstream unused;
  Reporter quiet(unused);
  BridgeClient client(host_.machine.run, quiet, unused, BridgeSettings{});
  status_ = client.desktop_connected();
  status_taken_ms_ = now;
  return *status_;
}

}  // namespace pw
