// The `library` group: share the library through a git remote, sync it,
// and say what a sync would carry; and the hidden merge driver git runs.
#include <algorithm>
#include <array>
#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/commands.h"
#include "core/clock.h"
#include "core/environment.h"
#include "library/library_root.h"
#include "library_sync/library_sync.h"

namespace pw::cli {

namespace {

using namespace library_sync;

// Formats Unix seconds as year-month-day hours:minutes in UTC. gmtime_r fills a local tm, and the
// 32-byte buffer holds that text.
std::string utc_time(std::uint64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
  return text;
}

// Joins at most six names with commas and counts the rest. For example, 9 names print the first
// six then ' and 3 more'; six or fewer print all of them with no suffix.
std::string names(const std::vector<std::string>& list) {
  constexpr std::size_t kShown = 6;
  std::vector<std::string> shown(list.begin(), list.begin() + std::min(list.size(), kShown));
  std::string text = fmt::format("{}", fmt::join(shown, ", "));
  if (list.size() > kShown) text += fmt::format(" and {} more", list.size() - kShown);
  return text;
}

// Builds one '; '-separated line from the non-empty parts of an arrival. For example, two added
// files and one ledger entry give 'added a, b; 1 new ledger entry'. An arrival with nothing gives
// an empty string.
std::string arrival_line(const ChipArrival& a) {
  std::vector<std::string> parts;
  if (!a.added.empty()) parts.push_back("added " + names(a.added));
  if (!a.changed.empty()) parts.push_back("changed " + names(a.changed));
  if (!a.removed.empty()) parts.push_back("removed " + names(a.removed));
  if (a.ledger_entries > 0)
    parts.push_back(fmt::format("{} new ledger entr{}", a.ledger_entries, a.ledger_entries == 1 ? "y" : "ies"));
  return fmt::format("{}", fmt::join(parts, "; "));
}

// Falls back to the bare program name when the running executable's path cannot be found;
// share_library and sync_library both receive this path.
fs::path this_program() { return self_executable_path().value_or(fs::path("ruvo-partwell")); }

// Prints setup steps first, then commits, arrivals with their locally kept files, notes, one
// summary line and a hint. The sharing flag only switches the verb between 'shared' and 'synced'.
void print_report(Reporter& out, const SyncReport& report, bool sharing) {
  if (report.initialised) out.ok("made {} a git repository", library_root().string());
  if (report.finished_interrupted) out.ok("finished the update an interrupted sync had begun");
  for (const auto& c : report.committed) out.ok("committed {}", c.summary);
  for (const auto& a : report.arrived) {
    // An arrival with an empty chip name covers files outside any chip and is shown as 'library
    // files'.
    out.ok("received {}: {}", a.chip.empty() ? "library files" : a.chip, arrival_line(a));
    if (!a.kept_local.empty())
      out.warn("{}: {} changed here during the sync; merged or kept beside the received version", a.chip,
               names(a.kept_local));
  }
  for (const auto& n : report.notes) {
    if (n.warning) out.warn("{}: {}", n.chip, n.text);
    else out.ok("{}: {}", n.chip, n.text);
  }
  // Only the first 12 characters of the head are shown; substr returns a shorter head whole.
  std::string head = report.head.substr(0, 12);
  // The count of sent commits appears only when something was pushed; otherwise the line says
  // nothing was sent. Both forms give the number of chips received.
  if (report.pushed)
    out.ok("library {} with {} ({} {}): sent {} commit{}, received {} chip{}", sharing ? "shared" : "synced",
           report.remote_url, report.branch, head, report.committed.size(), report.committed.size() == 1 ? "" : "s",
           report.arrived.size(), report.arrived.size() == 1 ? "" : "s");
  else
    out.ok("library {} with {} ({} {}): nothing to send, received {} chip{}", sharing ? "shared" : "synced",
           report.remote_url, report.branch, head, report.arrived.size(), report.arrived.size() == 1 ? "" : "s");
  if (!report.arrived.empty())
    out.hint("the dashboard shows what arrived; `ruvo-partwell gate` says whether every chip is still complete");
  else
    out.hint("run `ruvo-partwell library sync` again before planning the next batch and after `ruvo-partwell gate` "
             "passes");
}

Status run_share(Reporter& out, const std::string& url) {
  auto report = share_library(library_root(), url, this_program(), unix_now_seconds());
  if (!report) return report.error();
  print_report(out, *report, true);
  return success();
}

Status run_sync(Reporter& out) {
  auto report = sync_library(library_root(), this_program(), unix_now_seconds());
  if (!report) return report.error();
  print_report(out, *report, false);
  return success();
}

// Reads the sync state without changing it. An unshared library prints a hint to share and still
// succeeds; otherwise it lists the chips to send and to receive.
Status run_sync_status(Reporter& out) {
  auto status = library_sync_status(library_root());
  if (!status) return status.error();
  if (!status->shared) {
    out.line("the library at {} is not shared", library_root().string());
    out.hint("share it with the team: `ruvo-partwell library share <URL>`");
    return success();
  }
  out.line("shared with {} (branch {}); last sync {}", status->remote_url, status->branch,
           status->last_sync_at ? utc_time(*status->last_sync_at) : "never");
  auto label = [](const std::string& chip) { return chip.empty() ? std::string("library files") : chip; };
  out.line("to send: {} chip{}", status->unsent.size(), status->unsent.size() == 1 ? "" : "s");
  for (const auto& chip : status->unsent) {
    // A chip waiting to be sent that also appears in uncommitted is marked as changed since the
    // last sync.
    bool open = std::find(status->uncommitted.begin(), status->uncommitted.end(), chip) != status->uncommitted.end();
    out.line("  {}{}", label(chip), open ? " (changed since the last sync)" : "");
  }
  out.line("to receive (as of the last fetch): {} chip{}", status->incoming.size(),
           status->incoming.size() == 1 ? "" : "s");
  for (const auto& chip : status->incoming) out.line("  {}", label(chip));
  // The sync hint is shown only when there is something to send or receive.
  if (!status->unsent.empty() || !status->incoming.empty())
    out.hint("`ruvo-partwell library sync` sends and receives them");
  return success();
}

// Takes the four paths git gives a merge driver; the driver's messages become warnings. An unclean
// merge returns an error, so the command exits non-zero and git treats the file as conflicted.
Status run_merge_file(Reporter& out, const std::string& base, const std::string& ours, const std::string& theirs,
                      const std::string& path) {
  auto result = merge_driver(base, ours, theirs, path, fs::current_path());
  if (!result) return result.error();
  for (const auto& m : result->messages) out.warn("{}", m);
  if (!result->clean) return Error(fmt::format("{} left to resolve by hand (no conflict markers written)", path));
  return success();
}

}  // namespace

void register_library_sync(CommandTree& tree) {
  CLI::App* group = tree.add(tree.root(), "library", "Share the library with a team through a git remote",
                             "Share the library with a team through a git remote: `share` once, then `sync` to "
                             "send and receive, `status` to see what a sync would carry");
  // require_subcommand(1) makes a bare `library` with no subcommand a usage error.
  group->require_subcommand(1);

  CLI::App* share = tree.add(*group, "share", "Make the library a git work tree with this remote, commit and push");
  auto url = std::make_shared<std::string>();
  positional(share, "URL", *url, "The git remote (URL or path) the team shares")->required();
  tree.on_run(share, [url](CommandContext& ctx) { return run_share(ctx.out, *url); });

  CLI::App* sync = tree.add(*group, "sync", "Commit local changes per chip, fetch, merge and push");
  tree.on_run(sync, [](CommandContext& ctx) { return run_sync(ctx.out); });

  CLI::App* status = tree.add(*group, "status", "Show what a sync would send and receive");
  tree.on_run(status, [](CommandContext& ctx) { return run_sync_status(ctx.out); });

  CLI::App* driver = tree.add(tree.root(), "merge-file", "Merge one library file (git's merge driver)");
  // An empty group name keeps merge-file out of the help listing; it sits on the root, not under
  // `library`.
  driver->group("");
  // The four positionals fill one shared array in the order BASE, OURS, THEIRS, PATH, which is the
  // order run_merge_file takes them.
  auto args = std::make_shared<std::array<std::string, 4>>();
  positional(driver, "BASE", (*args)[0])->required();
  positional(driver, "OURS", (*args)[1])->required();
  positional(driver, "THEIRS", (*args)[2])->required();
  positional(driver, "PATH", (*args)[3])->required();
  tree.on_run(driver, [args](CommandContext& ctx) {
    return run_merge_file(ctx.out, (*args)[0], (*args)[1], (*args)[2], (*args)[3]);
  });
}

}  // namespace pw::cli
