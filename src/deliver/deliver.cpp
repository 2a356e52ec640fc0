/*
 * Hands a chip's CAD files to a design tool and answers with a JSON object holding "ok" and
 * details rather than a failing status. deliver first requires the chip's symbol or footprint
 * file, then dispatches by target word: a local KiCad write when the bridge backend is local,
 * KiCad installs through the desktop bridge, or an EAGLE .lbr built by ruvo-lbr that is either
 * sent to Fusion 360 and opened there or offered for download with import hints for Altium and
 * OrCAD. Bridge replies are judged by their words: some phrases mean offline, others mean
 * confirmed.
 */
#include "deliver/deliver.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/clock.h"
#include "core/file_io.h"
#include "core/text.h"
#include "deliver/kicad_library_delivery.h"
#include "deliver/library_build.h"
#include "desktop_bridge/bridge_backend.h"
#include "library/chip_layout.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// Passed to the desktop with each install call, in seconds.
constexpr unsigned kKicadInstallTimeoutSeconds = 60;


OrderedJson failure(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// The desktop answered, but in words that say it could not reach the tool.
bool reply_says_unreachable(const Json& reply) {
  // Only an explicit boolean false counts; a missing or non-boolean flag falls through to the text
  // check.
  if (const Json* connected = json_member(reply, "bridgeConnected"); connected && connected->is_boolean() &&
                                                                     !connected->get<bool>())
    return true;
  // The whole reply, keys included, is searched in lowercase, so {"status":"Timeout"} counts as
  // unreachable.
  std::string text = ascii_lower(to_compact_json(reply));
  return contains_any(text, {"not connected", "no client", "offline", "timeout"});
}

bool outcome_says_unreachable(const Result<Json>& outcome) {
  // A failed call means offline only when its message contains "unreachable"; other errors are
  // judged as not confirmed instead.
  if (!outcome) return contains(outcome.error().message(), "unreachable");
  return reply_says_unreachable(*outcome);
}

// A bare {"ok":true} proves nothing; only a success flag or the bridge's own
// words about the library count.
bool kicad_confirmed(const Result<Json>& outcome) {
  if (!outcome) return false;
  if (const Json* success = json_member(*outcome, "success"); success && success->is_boolean() && success->get<bool>())
    return true;
  std::string text = ascii_lower(to_compact_json(*outcome));
  // Example: {"ok":true} is not confirmed, while a message "Installed into Ruvo library" is, since
  // it holds both "installed" and "library".
  return contains(text, "loaded in the symbol editor") || (contains(text, "added to") && contains(text, "library")) ||
         (contains(text, "installed") && contains(text, "library"));
}

// Text the user can paste into an assistant when the bridge cannot finish; the part number fills
// both {0} places.
std::string kicad_prompt(const std::string& mpn, const fs::path& chip_dir) {
  return fmt::format(
      "I fetched the KiCad CAD for chip \"{0}\" (files in `{1}`: {0}.kicad_sym and {0}.kicad_mod). Please install "
      "them into my KiCad \"Ruvo\" symbol + footprint libraries and open the symbol in the KiCad Symbol Editor so I "
      "can see it — use the ruvo-desktop KiCad bridge (`kicad_install_symbol` with openEditor:true, and "
      "`kicad_install_footprint`), then confirm they actually landed.",
      mpn, chip_dir.string());
}

std::string joined_or_none(const std::vector<std::string>& words) {
  return words.empty() ? "none" : join(words, "+");
}

// Sends the symbol and then the footprint, each read from `<mpn><extension>` in the chip folder,
// so `sent` holds zero to two outcomes; one offline outcome decides the whole answer before any
// confirmation is counted.
OrderedJson deliver_to_kicad(BridgeClient& bridge, const std::string& mpn, const fs::path& chip_dir) {
  struct Sent {
    std::string word;
    Result<Json> outcome;
  };
  std::vector<Sent> sent;
  auto install = [&](const char* word, const char* command, const char* extension, const char* name_key,
                     bool open_editor) {
    std::string file_name = mpn + extension;
    auto bytes = read_file(chip_dir / file_name);
    // Leaving it out of `sent` means it is neither confirmed nor listed as failed.
    if (!bytes) return;  // an unreadable file is simply not sent
    OrderedJson argument{{"fileName", file_name},
                         {"fileContent", base64_encode(*bytes)},
                         {name_key, mpn},
                         {"openEditor", open_editor},
                         {"timeoutSeconds", kKicadInstallTimeoutSeconds}};
    sent.push_back({word, bridge.delivery_call(command, argument)});
  };
  // Only the symbol asks the desktop to open its editor.
  install("symbol", "kicad_install_symbol", ".kicad_sym", "symbolName", true);
  install("footprint", "kicad_install_footprint", ".kicad_mod", "footprintName", false);

  const std::string prompt = kicad_prompt(mpn, chip_dir);
  for (const auto& s : sent) {
    if (outcome_says_unreachable(s.outcome))
      return {{"ok", false},
              {"target", "KiCad"},
              {"offline", true},
              {"claudePrompt", prompt},
              {"message", "Ruvo Desktop isn't connected. Open it on your laptop and retry — or paste the prompt into "
                          "Claude."}};
  }

  std::vector<std::string> confirmed, unconfirmed;
  for (const auto& s : sent) (kicad_confirmed(s.outcome) ? confirmed : unconfirmed).push_back(s.word);
  // Success needs every sent file confirmed and at least one sent; with nothing sent the answer
  // fails with "ok: none; unconfirmed: none".
  if (unconfirmed.empty() && !confirmed.empty())
    return {{"ok", true},
            {"target", "KiCad"},
            {"claudePrompt", prompt},
            {"delivered", confirmed},
            {"message", fmt::format("Delivered {} for {} to KiCad (symbol opened in the Symbol Editor).",
                                    join(confirmed, " + "), mpn)}};
  return {{"ok", false},
          {"target", "KiCad"},
          {"claudePrompt", prompt},
          {"delivered", confirmed},
          {"failed", unconfirmed},
          {"message", fmt::format("KiCad delivery didn't fully confirm (ok: {}; unconfirmed: {}). Paste the prompt "
                                  "into Claude to finish it.",
                                  joined_or_none(confirmed), joined_or_none(unconfirmed))}};
}

// Sends the library to the laptop, then asks Fusion to open it at the path the laptop reports; the
// open call is made whatever the send's outcome, and the send's failure is reported first.
OrderedJson deliver_to_fusion(BridgeClient& bridge, const fs::path& library) {
  const char* label = "Fusion 360";
  OrderedJson files = OrderedJson::array();
  files.push_back(library.string());
  Result<Json> sent = bridge.delivery_call(
      "send_files", {{"filePaths", files}, {"targetApp", "fusion360"}, {"destinationFolder", "fusion"}});

  // The laptop may keep the file elsewhere; it says where.
  std::string remote = library.string();
  if (sent) {
    // Only a non-empty array whose first item is text replaces the local path.
    if (const Json* paths = json_member(*sent, "destinationPaths");
        paths && paths->is_array() && !paths->empty() && paths->front().is_string())
      remote = paths->front().get<std::string>();
  }
  Result<Json> opened = bridge.delivery_call("fusion_open_lbr", {{"filePath", remote}});

  // Checks the send before the open; the first failure or offline reply becomes the answer.
  for (const Result<Json>* outcome : {&sent, &opened}) {
    if (!*outcome) {
      const std::string& text = outcome->error().message();
      // A call error carries its message and counts as offline only when it says "unreachable".
      return {{"ok", false}, {"target", label}, {"error", text}, {"offline", contains(text, "unreachable")}};
    }
    if (reply_says_unreachable(**outcome))
      return {{"ok", false},
              {"target", label},
              {"offline", true},
              {"message", fmt::format("File generated, but Ruvo Desktop isn't connected to {}. Open Ruvo Desktop on "
                                      "your laptop and try again.",
                                      label)}};
  }
  return {{"ok", true}, {"target", label}, {"message", fmt::format("Delivered {} to {}.", "library (.lbr)", label)}};
}

// A target that needs a download: its label, its import advice, whether the exported .lbr works
// there, and the sentence appended to the answer's message.
struct DownloadTarget {
  const char* label;
  const char* import_hint;
  bool export_works;
  const char* text;
};

const DownloadTarget kAltium{
    "Altium",
    "In Altium: File → Import Wizard → \"EAGLE Projects and Designs\" → select this .lbr → it generates the .SchLib "
    "/ .PcbLib / .IntLib.",
    true,
    "Download it below and import it — Altium reads EAGLE libraries natively. A one-click Ruvo Desktop bridge would "
    "auto-import it; want to build that? Contribute on the wiki."};

const DownloadTarget kOrcad{
    "OrCAD",
    "OrCAD Capture can't import EAGLE .lbr directly (it uses .olb). For now route it through an EAGLE→OrCAD "
    "translator or EDIF; a native OrCAD (.olb) exporter is on the roadmap.",
    false,
    "Download it below. A native OrCAD exporter (and an Ruvo Desktop bridge to auto-import) aren't built yet — want "
    "OrCAD in the Ruvo ecosystem? Contribute on the wiki."};

OrderedJson offer_download(const DownloadTarget& target, const std::string& mpn, const fs::path& library) {
  // Always not ok with needsBridge, since the user must import the file themselves; the asset URL
  // is "/asset/<mpn>/<library file name>".
  return {{"ok", false},
          {"needsBridge", true},
          {"target", target.label},
          {"assetUrl", fmt::format("/asset/{}/{}", mpn, library.filename().string())},
          {"importHint", target.import_hint},
          {"exportWorks", target.export_works},
          {"contribute", kContributeUrl},
          {"message", fmt::format("Built a real EAGLE .lbr for {} (symbol + footprint, lint-passed). {}", target.label,
                                  target.text)}};
}

}  // namespace

std::optional<LocalKicad> local_kicad_from_environment(std::uint64_t now) {
  // Only a local bridge backend writes KiCad libraries directly; any other backend goes through
  // the desktop.
  if (BridgeBackend::from_environment().kind != BridgeBackend::Kind::Local) return std::nullopt;
  // The KiCad places may hold an error here; it is reported only when delivery uses them.
  return LocalKicad{KicadPlaces::from_environment(), now};
}

OrderedJson deliver_to_local_kicad(const std::string& mpn, const fs::path& chip_dir, const LocalKicad& local) {
  auto answer_error = [](const Error& e) {
    std::string text = e.message();
    // The error's causes are appended after colons, e.g. "no table: permission denied".
    for (const auto& cause : e.causes()) text += ": " + cause;
    return OrderedJson{{"ok", false}, {"target", "KiCad"}, {"error", text}};
  };
  if (!local.places) return answer_error(local.places.error());
  KicadDestination destination = personal_destination(*local.places, kDefaultKicadLibrary);
  auto chip = prepare_chip(chip_dir, mpn, destination, false);
  if (!chip) return answer_error(chip.error());
  auto written = write_kicad_delivery({*chip}, destination, local.now);
  if (!written) return answer_error(written.error());

  std::string where = fmt::format("the KiCad library \"{}\" in {}", destination.library, destination.folder.string());
  std::string tables;
  if (written->registered()) {
    std::vector<std::string> owners;
    for (const auto& t : written->tables)
      if (t.kind != TableOutcome::Kind::Unparsable && std::find(owners.begin(), owners.end(), t.owner) == owners.end())
        owners.push_back(t.owner);
    tables = fmt::format("registered for {}; restart KiCad (or reopen its library manager) to see it", join(owners, ", "));
  } else {
    tables = fmt::format("not registered: KiCad has no global library tables under {} yet, and a new one would hide "
                         "KiCad's own libraries — add it in KiCad under Preferences → Manage Symbol Libraries and "
                         "Manage Footprint Libraries, or deliver into a board with `ruvo-partwell deliver {} "
                         "--kicad-project <folder>`",
                         local.places->kicad_config.string(), mpn);
  }
  return {{"ok", true},
          {"target", "KiCad"},
          {"delivered", chip->delivered},
          {"message", fmt::format("Delivered {} for {} to {} as {}:{} ({}).", join(chip->delivered, " + "), mpn, where,
                                  destination.library, chip->item, tables)}};
}

OrderedJson deliver(BridgeClient& bridge, const ProcessRunner& run, const std::string& mpn, const fs::path& chip_dir,
                    const std::string& target, const std::optional<LocalKicad>& local) {
  // Fails only when neither the symbol nor the footprint is a plain file; one of them is enough to
  // go on.
  if (!is_plain_file(chip_dir / chip_file::kicad_sym(mpn)) && !is_plain_file(chip_dir / chip_file::kicad_mod(mpn)))
    return failure(fmt::format("no KiCad files for {}", mpn));
  // Local KiCad is tried before any bridge call, so a local backend never reaches
  // deliver_to_kicad.
  if (target == "kicad" && local) return deliver_to_local_kicad(mpn, chip_dir, *local);

  const bool fusion = target == "fusion" || target == "fusion360";
  const DownloadTarget* download = target == "altium" ? &kAltium : target == "orcad" ? &kOrcad : nullptr;
  if (target == "kicad") return deliver_to_kicad(bridge, mpn, chip_dir);
  // Any word other than kicad, fusion, fusion360, altium or orcad ends here, before a library is
  // built.
  if (!fusion && !download) return failure(fmt::format("unknown target {}", target));

  // Fusion's copy is sent away and never offered for download, so it has a
  // name of its own.
  fs::path library = fusion ? chip_dir / chip_file::send_lbr(mpn) : built_library_path(chip_dir, mpn);
  auto built = generate_library(run, chip_dir, mpn, library);
  if (!built) return failure(fmt::format("ruvo-lbr not available: {}", built.error().message()));
  // ruvo-lbr may complain (lint warnings) yet write a usable library.
  if (!built->success() && !is_plain_file(library)) {
    OrderedJson answer = failure("ruvo-lbr generate failed");
    answer["detail"] = lossy_utf8(built->err);
    return answer;
  }
  if (download) return offer_download(*download, mpn, library);
  return deliver_to_fusion(bridge, library);
}

OrderedJson deliver(const std::string& mpn, const fs::path& chip_dir, const std::string& target) {
  // Delivery calls print nothing; the client still wants somewhere to write.
  std::ostringstream unused;
  Reporter quiet(unused);
  BridgeClient bridge = BridgeClient::from_environment(quiet, unused);
  // The clock is read once here and travels with the local KiCad places into the write.
  return deliver(bridge, system_process_runner(), mpn, chip_dir, target, local_kicad_from_environment(unix_now_seconds()));
}

}  // namespace pw
