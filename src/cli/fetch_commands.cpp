// Commands that fetch from a source: cse, fetch, wiki-fetch, refetch.
#include <memory>

#include "cli/browser_context.h"
#include "cli/command_heartbeat.h"
#include "cli/commands.h"
#include "cli/import_followups.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/file_io.h"
#include "core/scratch_file.h"
#include "core/text.h"
#include "core/waits.h"
#include "creds/credential_vault.h"
#include "heartbeat/emit_heartbeat.h"
#include "import/import_path.h"
#include "library/library_root.h"
#include "projects/plan_guard.h"
#include "projects/project_store.h"
#include "desktop_bridge/login_exposure.h"
#include "desktop_bridge/bridge_reply.h"
#include "desktop_bridge/cse_fetch.h"
#include "desktop_bridge/page_scripts.h"
#include "desktop_bridge/session_names.h"
#include "dashboard_client/dashboard_surface.h"
#include "library/chip_layout.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/ladder.h"
#include "sourcing/refetch_format.h"
#include "sourcing/source.h"
#include "sourcing/manufacturer_detection.h"
#include "sourcing/search_url.h"
#include "sourcing/ti_product_url.h"
#include "wiki/wiki.h"
#include "core/shell_word.h"

namespace pw::cli {

namespace {

using namespace std::chrono_literals;

// Handed to the desktop's file watch unchanged; together with the glob, it names where a guided
// fetch expects the downloaded bundle.
constexpr const char* kFetchWatchFolder = "%USERPROFILE%\\Downloads";
constexpr const char* kFetchWatchGlob = "ul_*.zip";
// 300000 ms is the five minutes the guided fetch tells the user it will wait.
constexpr std::uint64_t kFetchWatchMillis = 300000;
// 604800 seconds, the upper bound of refetch's --timeout.
constexpr std::int64_t kMaxRefetchTimeoutSeconds = 7 * 24 * 3600;

// Used by fetch and cse: the MPN must be valid and planned. wiki-fetch and refetch check validity
// only.
Status check_planned(const std::string& mpn) {
  if (Status valid = check_mpn(mpn); !valid) return valid;
  return require_planned(mpn);
}

// Each call builds a fresh context from the system process runner, the wiki base URL, the library
// root and the temp folder.
WikiContext system_wiki(CommandContext& ctx) {
  return WikiContext{ctx.out, system_process_runner(), wiki_base_url(), library_root(), temp_dir()};
}

// After a wiki bundle landed: what came, and the pictures of it, all drawn
// again since the bundle replaced the files they show. The wiki's bundles are
// reviewed already, so they are not validated again.
void report_wiki_reuse(CommandContext& ctx, const std::string& mpn, const WikiOutcome& reused) {
  ctx.out.ok("reused Ruvo Wiki bundle ({} files) from {}", reused.landed.size(), reused.page_url);
  for (const auto& name : reused.landed) ctx.out.line("  + {}", name);
  ImportFollowUps followups;
  followups.validate = false;
  followups.heartbeat = "imported (Ruvo Wiki)";
  followups.force_thumbnails = true;
  // Validation is switched off and thumbnails are forced, with a heartbeat naming the wiki as the
  // import's source.
  run_import_followups(ctx, mpn, chip_dir(library_root(), mpn), followups);
}

// --project files the chip under the project and makes it the active one
// before the guard looks, so a chip fetched for a project counts as planned.
void join_project(CommandContext& ctx, const std::string& project, const std::string& mpn) {
  const auto file = projects_file();
  const std::uint64_t now = unix_now_seconds();
  auto added = add_to_project(file, project, mpn, now);
  // A kept copy reported by the add is noted on the error stream.
  if (added && *added) ctx.err << kept_copy_note(file, **added) << "\n";
  // set_active runs only after a successful add; a failed add passes its error through as
  // `activated`.
  auto activated = added ? set_active(file, project, now) : added;
  if (!activated) {
    // Not fatal: the guard below refuses with its own explanation.
    ctx.out.warn("could not add {} to project '{}' ({})", mpn, project, activated.error().message());
    return;
  }
  ctx.out.line("project: {} (added {})", project, mpn);
}

// Steps 12-14 of a guided fetch: the bundle the user's clicks produced,
// watched for on the desktop and pulled into `incoming`.
Result<std::string> watch_and_pull(CommandContext& ctx, BridgeClient& bridge) {
  auto reply = bridge.watch_files(kFetchWatchFolder, kFetchWatchGlob, kFetchWatchMillis);
  if (!reply) return reply.error();
  const Json* ok = json_member(*reply, "ok");
  // A reply whose ok is missing, not a boolean, or false counts as a time-out, with the reply's
  // _hint appended when it has one.
  if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
    const std::string* hint = json_string(*reply, "_hint");
    return Error(fmt::format("desktop_watch_files timed out: {}", hint ? *hint : ""));
  }
  const Json* file = json_member(*reply, "file");
  const std::string* remote = file ? json_string(*file, "path") : nullptr;
  // The whole reply is printed as compact JSON so the missing field can be seen.
  if (!remote) return Error(fmt::format("desktop_watch_files returned no file.path: {}", to_compact_json(*reply)));
  ctx.out.line("desktop has {}", *remote);
  const fs::path local_dir = incoming_dir(library_root());
  // The incoming folder is created before the pull so the file has somewhere to land.
  if (Status made = make_directories(local_dir); !made) return made.error();
  auto local = bridge.pull_file(*remote, local_dir.string());
  if (!local) return local.error();
  ctx.out.line("pulled to {}", *local);
  return local;
}

Status run_fetch(CommandContext& ctx, const std::string& mpn, const std::optional<std::string>& project) {
  if (project) join_project(ctx, *project, mpn);
  if (Status planned = check_planned(mpn); !planned) return planned;
  const fs::path chip = chip_dir(library_root(), mpn);
  if (Status made = make_directories(chip); !made) return made;

  // The wiki is asked before any browser work, and a reused bundle ends the fetch here.
  WikiContext wiki = system_wiki(ctx);
  auto looked = wiki_reuse(wiki, mpn, unix_now_seconds());
  if (looked && looked->answer == WikiAnswer::Reused) {
    report_wiki_reuse(ctx, mpn, *looked);
    ctx.out.blank();
    ctx.out.line("Reused from the Ruvo Wiki — no external fetch needed. Run `ruvo-partwell gate --mpn {}` to confirm "
                 "completeness.",
                 shell_word(mpn));
    return success();
  }
  // A failed lookup, an unreachable wiki and a missing bundle differ only in the message; each
  // falls through to the vendor steps.
  if (!looked)
    ctx.out.warn("Ruvo Wiki lookup failed ({}) — falling through to the vendor ladder.", looked.error().message());
  else if (looked->answer == WikiAnswer::Unreachable)
    ctx.out.warn("Ruvo Wiki lookup failed ({}) — falling through to the vendor ladder.", looked->problem);
  else
    ctx.out.line("Ruvo Wiki: no published bundle for {} — falling through to the vendor ladder.", mpn);

  // Neither a dashboard failure nor a failed heartbeat stops the fetch: the first is a warning,
  // and the second's status is discarded.
  if (Status shown = ensure_dashboard(ctx.out, ctx.err, ctx.machine, false); !shown)
    ctx.out.warn("dashboard_ensure failed: {}", shown.error().message());
  (void)send_heartbeat(ctx, mpn, "starting fetch");

  const std::string url = ti_product_url(mpn);
  ctx.out.line("opening {}", url);
  CommandBrowser browser(ctx);
  if (Status opened = browser.session().open_window(kMainSession, kPupProfile, url); !opened) return opened;
  // The pause is scaled before the title is read. A failed read ends the command; a title that is
  // not a string prints as unknown.
  scaled_pause()(3000ms);
  auto title = browser.session().eval_in_session(kMainSession, "document.title");
  if (!title) return title.error();
  ctx.out.line("page title: {}", title->is_string() ? title->get<std::string>() : "(unknown)");

  ctx.out.blank();
  ctx.out.line("step 1: on the TI page, click \"CAD/CAE Symbols & Footprints\" → opens UL with the part loaded");
  ctx.out.line("step 2: in UL — pick variant, check STEP + KiCAD v6+, set units to mm, click Submit");
  ctx.out.line("step 3: ruvo-partwell will auto-pull the download (up to 5 min wait)");
  ctx.out.blank();
  ctx.out.line("watching desktop ~/Downloads for ul_*.zip (up to 5 min)...");

  auto local = watch_and_pull(ctx, browser.bridge());
  // A failed watch or pull still returns its error after the manual route is printed.
  if (!local) {
    ctx.out.line("auto-pull failed: {}", local.error().message());
    ctx.out.line("fallback: drag the zip to ruvo-partwell/incoming/ and run `ruvo-partwell import`");
    return local.error();
  }

  // Credit the source the agent was last on. The wiki's own entries do not
  // count: a wiki miss is recorded just above, and the wiki never delivers
  // through the browser.
  std::string origin = "unknown";
  // Walks the chain from newest to oldest and stops at the first non-wiki entry, so entries A, B,
  // wiki credit B. An unreadable chain, or one with only wiki entries, leaves "unknown".
  if (auto chain = read_chain(chip))
    for (auto it = chain->rbegin(); it != chain->rend(); ++it)
      if (it->source != source_slug(Source::RuvoWiki)) {
        origin = it->source;
        break;
      }
  auto imported =
      import_path(library_root(), ImportRequest{*local, mpn, Provenance{origin, origin, ""}}, unix_now_seconds());
  if (!imported) return imported.error();
  ctx.out.line("imported into {}", imported->chip_dir.string());
  for (const auto& name : imported->copied) ctx.out.line("  + {}", name);
  ImportFollowUps followups;
  followups.hint_key = "fetched";
  followups.validation_banner =
      "running validation (pinmine + tally) — this is the agent-to-agent gate downstream tools rely on";
  followups.failure_names_chip = false;
  run_import_followups(ctx, mpn, imported->chip_dir, followups);
  return success();
}

// Unlike fetch, the MPN need not be planned, and a failed lookup is an error. An unreachable wiki
// or an unpublished bundle still succeeds, with a hint to run fetch.
Status run_wiki_fetch(CommandContext& ctx, const std::string& mpn) {
  if (Status valid = check_mpn(mpn); !valid) return valid;
  // The chip folder is made before the lookup, whatever the answer.
  if (Status made = make_directories(chip_dir(library_root(), mpn)); !made) return made;
  WikiContext wiki = system_wiki(ctx);
  auto looked = wiki_reuse(wiki, mpn, unix_now_seconds());
  if (!looked) return looked.error();
  switch (looked->answer) {
    case WikiAnswer::Unreachable:
      // Recorded as tried: an agent that asked again and again would never
      // get past the first step while the wiki is down.
      ctx.out.warn("Ruvo Wiki could not be reached ({}) — recorded as unreachable, the ladder moves on.",
                   looked->problem);
      ctx.out.hint("run `ruvo-partwell fetch {}` to walk the vendor ladder (manufacturer → SnapMagic → …); "
                   "`ruvo-partwell wiki-fetch {}` still reuses a bundle once the wiki answers.",
                   shell_word(mpn), shell_word(mpn));
      return success();
    case WikiAnswer::NotPublished:
      ctx.out.line("Ruvo Wiki: no published bundle for {}.", mpn);
      ctx.out.hint("not on the wiki — run `ruvo-partwell fetch {}` to walk the vendor ladder (manufacturer → "
                   "SnapMagic → …).",
                   shell_word(mpn));
      return success();
    case WikiAnswer::Reused:
      report_wiki_reuse(ctx, mpn, *looked);
      ctx.out.blank();
      ctx.out.line("Reused from the Ruvo Wiki — no external fetch needed.");
      return success();
  }
  // Reached only if the answer is none of the three handled values.
  return success();
}

struct RefetchArgs {
  std::string mpn, format, source;
  bool url_only = false;
  // In seconds; 180 means a three-minute watch unless --timeout says otherwise.
  std::uint64_t timeout = 180;
};

// Everything that can be refused from the arguments alone is checked before any browser opens: a
// valid MPN, an existing chip folder, a known format and a known source slug.
Status run_refetch(CommandContext& ctx, const RefetchArgs& a) {
  if (Status valid = check_mpn(a.mpn); !valid) return valid;
  const fs::path root = library_root();
  const fs::path chip = chip_dir(root, a.mpn);
  std::error_code ec;
  if (!fs::is_directory(chip, ec)) return Error(fmt::format("no chip directory at {}", chip.string()));
  const RefetchFormat* format = find_refetch_format(a.format);
  if (!format) return Error(fmt::format("unknown format {}; valid: {}", a.format, refetch_format_list()));
  auto step = parse_fetch_source(a.source);
  if (!step) return Error(fmt::format("unknown source slug {}; valid: {}", a.source, fetch_source_list()));
  if (*step == Source::Lcsc) {
    // LCSC only once every step above it has a recorded outcome.
    auto chain = read_chain(chip);
    if (!chain) return chain.error();
    // Refused only when the chain names a next step other than Source::Lcsc. With no next step
    // left, or with Source::Lcsc itself next, the refetch goes ahead.
    if (auto next = next_step(*chain); next && *next != Source::Lcsc)
      return Error(fmt::format("REFUSED: LCSC is the last resort and {0} has not tried {1} yet.\n"
                               "  HINT: ruvo-partwell next-source {2}   (walk the ladder in order)",
                               a.mpn, source_slug(*next), shell_word(a.mpn)));
  }
  auto url = step_search_url(*step, a.mpn);
  if (!url) return url.error();
  ctx.out.ok("refetch {} format={} source={}", a.mpn, a.format, a.source);
  ctx.out.line("URL: {}", *url);
  // Every outcome goes into the chip's chain with the current time; a failed append is ignored.
  auto record = [&](std::string_view result, const std::string& note) {
    (void)append_chain_entry(chip, a.mpn, *step, result, note, unix_now_seconds());
  };
  // With --url-only nothing opens: the resolved URL is recorded and the command ends.
  if (a.url_only) {
    record(outcome::kRefetchUrlResolved, fmt::format("format={}, url={}", a.format, *url));
    return success();
  }

  (void)send_heartbeat(ctx, a.mpn, fmt::format("refetch {} from {}: opening pup", a.mpn, a.source));
  CommandBrowser browser(ctx);
  auto opened = browser.session().pup_open_window(kMainSession, kPupProfile, *url);
  if (!opened) return opened.error();
  // A bridge that ran but reported failure is recorded in the chain before the error is returned;
  // an error reaching the bridge at all is returned unrecorded.
  if (!opened->success()) {
    record(outcome::kRefetchFailed, fmt::format("could not open pup window for {}", *url));
    return Error(fmt::format("could not open pup window: {}", lossy_utf8(opened->err)));
  }

  if (browser.bridge().backend().nobody_sees_windows()) {
    // Headless, there is no window to click in: the click has to come from
    // the agent, through the page this command opened and now waits on.
    ctx.out.line("watching ~/Downloads for {}s — the built-in browser is headless, so nobody can click: while this "
                 "waits, click the source's download button from another shell with",
                 a.timeout);
    ctx.out.hint("`ruvo-partwell scrape eval {} '{}'`", shell_word(a.mpn), kClickDownloadButtonScript);
  } else {
    ctx.out.line("watching ~/Downloads for {}s — click the source's download button to land the file", a.timeout);
  }
  // The wait is passed in milliseconds: the default 180 s becomes 180000 ms, and the one-week cap
  // keeps it at most 604800000.
  auto watched = browser.bridge().run_unprefixed(
      "desktop_watch_files",
      {{"path", "Downloads"}, {"glob", format->download_glob}, {"timeoutMs", a.timeout * 1000}});
  if (!watched) return watched.error();
  // A non-zero exit is read as nobody having clicked in time and is recorded as a time-out.
  if (!watched->success()) {
    record(outcome::kRefetchTimeout,
           fmt::format("desktop_watch_files exit non-zero (likely user did not click within {}s)", a.timeout));
    return Error(fmt::format("desktop_watch_files timed out for {}", *url));
  }
  std::string parse_error;
  auto reply = parse_json(lossy_utf8(watched->out), &parse_error);
  // A reply that is not JSON fails without a chain entry.
  if (!reply) return Error("parsing desktop_watch_files output").caused_by(parse_error);
  // A watch may also end in a reply that says it found nothing (`ok` false,
  // its `_hint` saying why) instead of a failing exit: the same time-out.
  if (const Json* ok = json_member(*reply, "ok"); ok && ok->is_boolean() && !ok->get<bool>()) {
    record(outcome::kRefetchTimeout,
           fmt::format("desktop_watch_files found no file (likely user did not click within {}s)", a.timeout));
    Error timed_out(fmt::format("desktop_watch_files timed out for {}", *url));
    if (const std::string* hint = json_string(*reply, "_hint"); hint && !hint->empty())
      timed_out = timed_out.caused_by(*hint);
    return timed_out;
  }
  const Json* files = json_member(*reply, "files");
  // Only the first entry of the files array is pulled.
  const std::string* remote =
      files && files->is_array() && !files->empty() ? json_string(files->front(), "path") : nullptr;
  if (!remote) return Error("desktop_watch_files returned no file path");
  ctx.out.ok("refetch landed {}", *remote);

  // Pulled into the chip folder's parent, the library root, as a stop on the way into the chip.
  const fs::path save_to = chip.has_parent_path() ? chip.parent_path() : chip;
  auto local = browser.bridge().pull_file(*remote, save_to.string());
  if (!local) return local.error();
  // No provenance is passed for a refetched bundle.
  auto imported = import_path(root, ImportRequest{*local, a.mpn, std::nullopt}, unix_now_seconds());
  if (!imported) return imported.error();
  ctx.out.line("imported into {} (+{} files)", imported->chip_dir.string(), imported->copied.size());
  // The pulled copy in the library root was only on its way into the chip
  // (the download itself stays where it landed); left there, every refetch
  // would leave a stray bundle beside the chip folders.
  if (std::error_code gone; fs::path(*local).parent_path() == save_to && fs::is_regular_file(*local, gone))
    fs::remove(*local, gone);
  // The ok entry is written only after the import succeeded.
  record(outcome::kOk,
         fmt::format("refetched {} via refetch_cmd, imported {} files", a.format, imported->copied.size()));
  return success();
}

// Matched as a substring of each vault host; the first host containing it supplies the login.
constexpr std::string_view kCseHostKeyword = "componentsearchengine";

Status run_cse(CommandContext& ctx, const std::string& mpn, const std::optional<std::string>& mfr) {
  if (Status planned = check_planned(mpn); !planned) return planned;
  auto vault = load_credentials();
  if (!vault) return vault.error();
  const Credential* login = nullptr;
  for (const auto& entry : *vault)
    if (contains(entry.host, kCseHostKeyword)) {
      login = &entry;
      break;
    }
  if (!login)
    return Error(
        "no Component Search Engine credential in the vault.\n"
        "  HINT: sign in to componentsearchengine.com once in the browser, or run `ruvo-partwell creds save "
        "componentsearchengine <user> <pass>`");
  // --mfr wins. Otherwise the manufacturer is detected from the MPN, and failing both, the command
  // stops and asks for --mfr.
  std::string maker;
  if (mfr) {
    maker = *mfr;
  } else if (auto detected = detect_manufacturer(mpn)) {
    maker = detected->name;
  } else {
    return Error(fmt::format("could not infer manufacturer for {}; pass --mfr <name>", mpn));
  }

  CommandBrowser browser(ctx);
  // The script that fetches the bundle carries the login.
  if (auto marker = login_warning_marker()) warn_once_about_seen_login(ctx.out, browser.bridge().backend(), *marker);
  std::string zip;
  {
    // The enclosing block limits the keepalive heartbeat's lifetime to the download itself, before
    // the bundle is written and imported.
    HeartbeatContext hb{ctx.out, browser.bridge(), system_process_runner(), library_root()};
    KeepaliveHeartbeat alive(hb, mpn, fmt::format("CSE: fetching CAD via your browser ({})", maker));
    auto fetched = cse_fetch_zip(browser.session(), scaled_pause(),
                                 CseRequest{cse_base_url(), mpn, maker, login->username, login->password});
    if (!fetched) return fetched.error();
    zip = std::move(*fetched);
  }

  // The bundle goes to a scratch file for the import; a failed write gets context naming what was
  // being written.
  auto temp = ScratchFile::create(temp_dir(), "cse_" + mpn, ".zip", zip);
  if (!temp) return temp.error().context("writing the downloaded bundle");
  const fs::path chip = chip_dir(library_root(), mpn);
  // A second copy is kept in the chip folder under the bundle name; if the folder cannot be made
  // or the write fails, the import still goes ahead.
  if (make_directories(chip)) (void)write_file_atomic(chip / chip_file::cse_bundle(mpn), zip);
  // Size in whole kilobytes by integer division: 1500000 bytes show as 1464 KB.
  ctx.out.ok("CSE zip {} KB → saved original + importing symbol+footprint+STEP", zip.size() / 1024);
  (void)send_heartbeat(ctx, mpn, "importing CSE bundle");

  auto imported = import_path(library_root(), ImportRequest{temp->path(), mpn, Provenance{"cse", "manufacturer", ""}},
                              unix_now_seconds());
  if (!imported) return imported.error();
  ctx.out.line("imported into {}", imported->chip_dir.string());
  for (const auto& name : imported->copied) ctx.out.line("  + {}", name);
  run_import_followups(ctx, mpn, imported->chip_dir, {true, "imported"});
  // Passes false to run_bundle_followups when PARTWELL_SKIP_PINMINE is set to any value, even an
  // empty one.
  run_bundle_followups(ctx, mpn, imported->chip_dir, !env_raw("PARTWELL_SKIP_PINMINE").has_value());
  return success();
}

}  // namespace

void register_cse(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "cse",
      "Fetch a part's full CAD bundle from Component Search Engine with a vault credential, without the browser",
      "Fetch a part's full CAD bundle (symbol+footprint+STEP) from Component Search Engine via XHR + basic-auth — no "
      "browser download, no prompts, no questions. ST/TI/NXP/etc. route their EDA models here. First-class + "
      "permanent: works for any user with a CSE login in the credential vault");
  struct Args {
    std::string mpn;
    OptionalText mfr;
  };
  auto a = std::make_shared<Args>();
  // The MPN must name a chip; whether it is planned is checked only when the action runs.
  tree.mpn_positional(cmd, a->mpn);
  optional_option(cmd, "--mfr", a->mfr, "Manufacturer name for CSE's `mna` param (default: inferred from MPN)", "MFR");
  // get() turns an absent --mfr into nullopt, which sends run_cse to detection.
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_cse(ctx, a->mpn, a->mfr.get()); });
}

void register_fetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "fetch", "Fetch one MPN from the best available source");
  struct Args {
    std::string mpn;
    OptionalText project;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  optional_option(cmd, "--project", a->project, R"(Associate this chip with a project (e.g. "Demo-LED-Nameplate"))",
                  "PROJECT");
  // An absent --project becomes nullopt, so no project is touched.
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_fetch(ctx, a->mpn, a->project.get()); });
}

void register_wiki_fetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "wiki-fetch", "Query the Ruvo Wiki only (ladder step 0) and reuse a published bundle",
      "Query the Ruvo Wiki ONLY (ladder step 0) and reuse a published bundle if one exists. Same code path `fetch` "
      "runs first — exposed standalone so the wiki reuse can be tested without driving the whole vendor ladder");
  auto mpn = std::make_shared<std::string>();
  // Only the MPN is taken: there is no project option, and the action skips the planned check.
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_wiki_fetch(ctx, *mpn); });
}

void register_refetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "refetch", "Re-fetch one library file from one source",
      "Re-fetch a specific library file from a specific source. Drives the vendor's product/CAD page in pup, watches "
      "~/Downloads for the resulting bundle, and imports it. Used by `ruvo-partwell validate` when tally returns "
      "`refetch_library_source` — the loop calls this as a subprocess so a divergent kicad_sym can be replaced with "
      "one from a different upstream without a human in the loop\n\n"
      "Sources accepted (canonical slugs): " +
          fetch_source_list() + ". Formats accepted: " + refetch_format_list() + ".");
  auto a = std::make_shared<RefetchArgs>();
  tree.mpn_positional(cmd, a->mpn);
  // Both --format and --source are required; their values are checked against the known lists only
  // in run_refetch.
  text_option(cmd, "--format", a->format, "What kind of file we want refreshed", "FORMAT")->required();
  text_option(cmd, "--source", a->source, "Which ladder step to refetch from", "SOURCE")->required();
  flag_option(cmd, "--url-only", a->url_only,
              "Don't open pup; just print the canonical URL we'd drive to. Used by validate's autonomous loop to "
              "record provenance without stealing the user's screen");
  // A week is beyond any download a person clicks for, and keeps the wait in
  // milliseconds (what the desktop is handed) far from wrapping; a negative
  // value is refused before it can become a huge unsigned one.
  cmd->add_option("--timeout", a->timeout, "How long to wait for a download to land in ~/Downloads (seconds)")
      ->type_name("<TIMEOUT>")
      ->check(CLI::Range(std::int64_t{1}, kMaxRefetchTimeoutSeconds))
      ->capture_default_str();
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_refetch(ctx, *a); });
}

}  // namespace pw::cli
