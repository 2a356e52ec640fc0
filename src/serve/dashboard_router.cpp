/*
 * Routes the dashboard's HTTP requests. handle limits the body size and the Host, turns the target
 * into a path and a query, and sends GET to a chain of page, JSON and chip-file answers. POST and
 * DELETE pass only for a fixed set of paths, and only after the origin check for state changes.
 * Every chip file goes through split_chip_path and file_inside_chip, so no request reads outside a
 * chip folder. Library, chip and completeness answers come from the inventory member, which keeps
 * records between requests. Kicks start detached runs of this program, limited by an atomic count,
 * and record their own heartbeat in the activity slot.
 */
#include "serve/dashboard_router.h"

#include <algorithm>
#include <array>
#include <thread>

#include <fmt/format.h>

#include "core/build_config.h"
#include "core/file_io.h"
#include "core/text.h"
#include "creds/credential_vault.h"
#include "enrich/enrichment.h"
#include "heartbeat/heartbeat_record.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_json.h"
#include "inventory/inventory_snapshot.h"
#include "inventory/validation_report.h"
#include "library_sync/library_sync.h"
#include "library/chip_layout.h"
#include "library/chip_record.h"
#include "library/library_root.h"
#include "projects/project_store.h"
#include "serve/chip_files.h"
#include "serve/entity_tag.h"
#include "serve/request_path.h"
#include "serve/ui_pages.h"
#include "builtin/render/up_axis.h"
#include "skill/sourcing_guide.h"
#include "sourcing/refetch_format.h"
#include "sourcing/source.h"
#include "tools/sibling_tools.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";


// A 200 HTML answer with no extra headers.
HttpResponse page(std::string_view html) { return HttpResponse{200, kHtmlType, std::string(html), {}}; }

// The page's own files beside index.html (every file of ui/), found
// relative to it so they load under a /proxy/<port>/ prefix too.
std::optional<HttpResponse> page_file(std::string_view path) {
  // The leading "/" is stripped to get the name under ui/. Any file that is not .js or .css is
  // served as HTML.
  if (!path.starts_with("/")) return std::nullopt;
  auto content = ui::file(path.substr(1));
  if (!content) return std::nullopt;
  const char* type = path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                     : path.ends_with(".css") ? "text/css; charset=utf-8"
                                              : kHtmlType;
  return HttpResponse{200, type, std::string(*content), {}};
}

// A file that cannot be read is answered 404, the same as one that was never found.
HttpResponse file_response(const fs::path& file, const std::string& content_type) {
  auto bytes = read_file(file);
  if (!bytes) return not_found();
  return HttpResponse{200, content_type, std::move(*bytes), {}};
}

// "<mpn>/<rest>" split at its first "/", each part percent-decoded; nullopt
// without a "/". Splitting comes first, so an encoded "/" stays inside its
// part (and then fails the checks on that part).
std::optional<std::pair<std::string, std::string>> split_chip_path(std::string_view remainder) {
  // For example, "LM358/docs/a%20b.pdf" gives ("LM358", "docs/a b.pdf").
  std::size_t slash = remainder.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::make_pair(percent_decode(remainder.substr(0, slash)), percent_decode(remainder.substr(slash + 1)));
}

// handle uses this list to admit POSTs and post uses it to dispatch them, so one list keeps the
// two in step.
const std::array<std::string_view, 3>& kick_actions() {
  static constexpr std::array<std::string_view, 3> actions = {"validate", "thumbnails", "refetch"};
  return actions;
}

}  // namespace

// origin_ reads deps_ after the move into it, so deps_ must stay declared before origin_.
DashboardRouter::DashboardRouter(DashboardDeps deps)
    : deps_(std::move(deps)), origin_(deps_.port, deps_.bound_address, deps_.extra_hosts) {
  // Snapshots are kept only when a snapshot folder is configured.
  if (deps_.snapshot_folder) inventory_.keep_snapshots(*deps_.snapshot_folder, snapshot_program_identity());
}

// Builds the library answer and discards it. The inventory keeps what it read for the first
// /api/library.
void DashboardRouter::warm_up() { (void)inventory_.library(deps_.library_root(), deps_.machine.now_seconds()); }

HttpResponse DashboardRouter::handle(const HttpRequest& request) {
  // The size limit is checked first, so an oversized body is refused before any other work.
  if (request.body.size() > kMaxRequestBodyBytes) return error_response(413, "request body too large");
  // A page whose host name was rebound to this machine reads and writes as
  // if it were the dashboard: only hosts this server is known by get answers.
  if (auto refused = origin_.refuse_host(request)) return error_response(403, *refused);
  // route_target splits the request target into the path that the tables below match and the query
  // that kicks read options from.
  RoutedTarget target = route_target(request.target, deps_.port);
  // GET passes only the Host check. The state-change check below is for POST and DELETE.
  if (request.method == "GET") return get(request, target.path);

  // Any other method, or a path not in the lists, gets 404 before the state-change check runs.
  bool known = false;
  if (request.method == "POST") {
    static constexpr std::array<std::string_view, 6> exact = {"/api/activity",    "/api/open",
                                                               "/api/reveal",      "/api/deliver",
                                                               "/api/credentials", "/api/orientation"};
    known = std::find(exact.begin(), exact.end(), target.path) != exact.end();
    // "/api/validate/LM358" matches, but "/api/validate" with no trailing part matches only as a
    // GET in get.
    for (auto action : kick_actions()) known = known || target.path.starts_with(fmt::format("/api/{}/", action));
  } else if (request.method == "DELETE") {
    known = target.path.starts_with("/api/credentials/");
  }
  if (!known) return not_found();
  // The origin check runs only for known routes, after the Host check that every request has
  // already passed.
  if (auto refused = origin_.refuse_state_change(request)) return error_response(403, *refused);
  if (request.method == "DELETE") return remove(target.path);
  return post(request, target.path, target.query);
}

HttpResponse DashboardRouter::get(const HttpRequest& request, const std::string& path) {
  // The index and the ui files carry entity tags. tool-map.html is served without one.
  if (path == "/" || path == "/index.html") return with_entity_tag(request, page(*ui::file("index.html")));
  if (path == "/tool-map" || path == "/architecture") return page(*ui::file("tool-map.html"));
  if (auto file = page_file(path)) return with_entity_tag(request, std::move(*file));
  if (path == "/api/library") return library(request);
  if (path == "/api/meta") return meta();
  if (path == "/api/activity") {
    HttpAnswer answer = activity_.get(deps_.machine.now_seconds());
    return HttpResponse{answer.status, "application/json", answer.body, {}};
  }
  if (path == "/api/projects") return projects();
  if (path == "/api/library-sync") return library_sync();
  if (path == "/api/sources") return json_response(200, sourcing_guide());
  if (path == "/api/validate") return validation_report();
  if (path == "/api/credentials") return credentials();
  // 10 is the length of "/api/chip/", so the remainder is the raw MPN; likewise 7 strips "/asset/"
  // or "/thumb/" and 5 strips "/svg/".
  if (path.starts_with("/api/chip/")) return chip(path.substr(10));
  if (path.starts_with("/asset/")) return asset(path.substr(7));
  if (path.starts_with("/thumb/")) return thumb(path.substr(7));
  if (path.starts_with("/svg/")) return svg(path.substr(5));
  return not_found();
}

HttpResponse DashboardRouter::post(const HttpRequest& request, const std::string& path, const std::string& query) {
  // Activity and kicks are matched before the body is parsed. Activity has ActivitySlot::post
  // validate the JSON, and kicks take their MPN from the path and their options from the query.
  if (path == "/api/activity") return post_activity(request.body);
  for (auto action : kick_actions()) {
    std::string prefix = fmt::format("/api/{}/", action);
    if (path.starts_with(prefix)) return kick(std::string(action), path.substr(prefix.size()), query);
  }

  // The remaining routes share one parsed body, and a body that does not parse is refused with the
  // parser's message.
  auto body = RequestBody::parse(request.body);
  if (!body) return error_response(400, fmt::format("invalid json: {}", body.error().message()));
  if (path == "/api/open") return open_viewer(*body);
  if (path == "/api/deliver") return deliver(*body);
  if (path == "/api/reveal") return reveal(*body);
  if (path == "/api/credentials") return save_credential(*body);
  if (path == "/api/orientation") return orientation(*body);
  return not_found();
}

// The heartbeat that POSTs here would otherwise list every chip folder to
// nag about incomplete cards: the answer carries what the records kept
// between polls already say, with the root they were counted for. A
// library that cannot be read leaves the bare answer (the heartbeat then
// counts for itself).
HttpResponse DashboardRouter::post_activity(const std::string& body) {
  const std::uint64_t now = deps_.machine.now_seconds();
  HttpAnswer answer = activity_.post(body, now);
  // A rejected body is answered exactly as the slot refused it.
  if (answer.status != 200) return HttpResponse{answer.status, "application/json", answer.body, {}};
  std::string mpn;
  // The MPN stays empty unless the body is an object with a string "mpn".
  if (auto posted = parse_json(body); posted && posted->is_object())
    if (const std::string* named = json_string(*posted, "mpn")) mpn = *named;
  const fs::path root = deps_.library_root();
  // A library that cannot be counted falls back to the slot's plain answer below.
  auto counted = inventory_.completeness(root, mpn, now);
  if (!counted) return HttpResponse{answer.status, "application/json", answer.body, {}};
  OrderedJson reply;
  reply["ok"] = true;
  reply["library"] = root.string();
  reply["cards"] = counted->cards;
  reply["incomplete"] = counted->incomplete;
  // "missing" appears only when the count supplies it.
  if (counted->missing) reply["missing"] = *counted->missing;
  return json_response(200, reply);
}

HttpResponse DashboardRouter::remove(const std::string& path) {
  // handle lets a DELETE through only under "/api/credentials/", so this substr stays in range.
  // The host is the rest of the path, and it may be empty.
  return delete_credential(path.substr(std::string_view("/api/credentials/").size()));
}

HttpResponse DashboardRouter::library(const HttpRequest& request) {
  auto answer = inventory_.library(deps_.library_root(), deps_.machine.now_seconds());
  if (!answer) return error_response(500, answer.error().text());
  // A page that holds this state gets its 304 without a copy of the bytes.
  auto sent = request.header("If-None-Match");
  // A matching If-None-Match sends an empty body. The same tag is passed on so that
  // with_entity_tag can answer from it.
  bool held = sent && entity_tag_matches(*sent, answer->tag);
  return with_entity_tag(request, HttpResponse{200, "application/json", held ? std::string() : *answer->body, {}},
                         answer->tag);
}

// What the page shows but the server decides: the program's version and
// build date, and the up-axis words.
HttpResponse DashboardRouter::meta() {
  OrderedJson body;
  body["version"] = PARTWELL_VERSION;
  body["build_date"] = PARTWELL_BUILD_DATE;
  body["up_axes"] = up_axes_json();
  // The words the page shows for sources, formats and lifecycles, and the
  // rule behind the activity's `working` flag.
  OrderedJson ladder = OrderedJson::array();
  // Each source in the ladder is listed in ladder order as its slug and its label.
  for (Source step : kLadder) ladder.push_back({{"slug", source_slug(step)}, {"label", step_label(step)}});
  body["ladder"] = std::move(ladder);
  OrderedJson formats = OrderedJson::array();
  for (const RefetchFormat& format : kRefetchFormats)
    formats.push_back({{"slug", format.slug}, {"label", format.label}});
  body["refetch_formats"] = std::move(formats);
  OrderedJson lifecycle = OrderedJson::object();
  for (const LifecycleWord& word : kLifecycleWords) lifecycle[std::string(word.value)] = word.label;
  body["lifecycle"] = std::move(lifecycle);
  OrderedJson idle = OrderedJson::array();
  for (std::string_view stage : idle_stages()) idle.push_back(stage);
  // kHeartbeatStaleAfterSeconds and the idle stages are what heartbeat_shows_work judges by, so
  // the page can explain the flag.
  body["working"] = {{"stale_after_seconds", kHeartbeatStaleAfterSeconds}, {"idle_stages", std::move(idle)}};
  return json_response(200, body);
}

// The header's sync line: when the library was last synced and which chips
// hold changes the team has not received (what `library status` says).
HttpResponse DashboardRouter::library_sync() {
  auto status = library_sync::library_sync_status(deps_.library_root());
  if (!status) return error_response(500, status.error().text());
  OrderedJson body;
  body["shared"] = status->shared;
  body["remote"] = status->remote_url;
  // A library that was never synced sends null rather than leaving the key out.
  body["last_sync_at"] = status->last_sync_at ? OrderedJson(*status->last_sync_at) : OrderedJson(nullptr);
  body["unsent_chips"] = status->unsent.size();
  // Unsent chips are sent both as a count and by name, while incoming chips are sent only as a
  // count.
  body["unsent"] = status->unsent;
  body["incoming_chips"] = status->incoming.size();
  return json_response(200, body);
}

HttpResponse DashboardRouter::chip(const std::string& raw_mpn) {
  // The detail panel opens without a scan of the whole library: the one
  // folder is checked against its stamp and read again only if it changed.
  auto record = inventory_.chip(deps_.library_root(), percent_decode(raw_mpn), deps_.machine.now_seconds());
  // A lookup that fails and a chip that has no record both answer 404.
  if (!record || !*record) return not_found();
  return HttpResponse{200, "application/json", std::move(**record), {}};
}

HttpResponse DashboardRouter::projects() {
  return json_response(200, store_to_json(load_projects(deps_.projects_file())));
}

HttpResponse DashboardRouter::validation_report() {
  // The report checks the library against the projects file as loaded now.
  auto report = library_validation_report(deps_.library_root(), load_projects(deps_.projects_file()));
  if (!report) return error_response(500, report.error().text());
  return json_response(200, *report);
}

// Passwords never leave the vault through the dashboard: the list carries
// the masked form the command line shows.
HttpResponse DashboardRouter::credentials() {
  // A vault file that cannot be located or read is a 500, not an empty list.
  auto file = deps_.credentials_file();
  if (!file) return error_response(500, file.error().text());
  auto entries = load_credentials(*file);
  if (!entries) return error_response(500, entries.error().text());
  OrderedJson list = OrderedJson::array();
  for (const auto& c : *entries) {
    OrderedJson entry;
    entry["host"] = c.host;
    entry["username"] = c.username;
    entry["masked"] = mask_password(c.password);
    list.push_back(std::move(entry));
  }
  OrderedJson body;
  body["credentials"] = std::move(list);
  return json_response(200, body);
}

HttpResponse DashboardRouter::asset(const std::string& remainder) {
  // ".." is refused here on the raw text and again by file_inside_chip after decoding, which
  // catches an encoded form such as "%2E%2E".
  if (contains(remainder, "..")) return not_found();
  auto parts = split_chip_path(remainder);
  if (!parts) return not_found();
  auto file = file_inside_chip(deps_.library_root(), parts->first, parts->second);
  if (!file) return not_found();
  return file_response(*file, asset_content_type(parts->second));
}

HttpResponse DashboardRouter::thumb(const std::string& remainder) {
  if (contains(remainder, "..")) return not_found();
  auto parts = split_chip_path(remainder);
  if (!parts) return not_found();
  // thumb_file only names the file, and file_inside_chip still checks that it exists inside the
  // chip folder.
  auto kind = thumb_file(parts->first, parts->second);
  if (!kind) return not_found();
  auto file = file_inside_chip(deps_.library_root(), parts->first, kind->file);
  if (!file) return not_found();
  HttpResponse response = file_response(*file, kind->content_type);
  // Only a thumbnail actually served gets the caching header, so a 404 is never cached.
  if (response.status == 200) response.headers.emplace_back("Cache-Control", "public, max-age=60");
  return response;
}

HttpResponse DashboardRouter::svg(const std::string& raw_mpn) {
  std::string mpn = percent_decode(raw_mpn);
  // The whole remainder is the MPN, decoded, and the footprint file name is derived from it.
  auto file = file_inside_chip(deps_.library_root(), mpn, chip_file::authoritative_footprint_svg(mpn));
  if (!file) return not_found();
  return file_response(*file, "image/svg+xml");
}

HttpResponse DashboardRouter::reveal(const RequestBody& body) {
  std::string mpn = body.text("mpn");
  fs::path root = deps_.library_root();
  fs::path target = root;
  // An empty MPN reveals the library root itself.
  if (!mpn.empty()) {
    // A backslash is refused on top of is_valid_mpn before the MPN becomes part of a path.
    if (!is_valid_mpn(mpn) || contains(mpn, "\\")) return error_response(400, "invalid mpn");
    target = chip_dir(root, mpn);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) return error_response(404, fmt::format("no library folder for mpn {}", mpn));
  }
  auto ran = deps_.machine.run(tools::vscode_reveal(target));
  // A tool that cannot be started is reported apart from one that ran and failed, and the failure
  // carries the tool's stderr.
  if (!ran) return error_response(500, fmt::format("ruvo-vscode not runnable: {}", ran.error().text()));
  if (!ran->success()) {
    OrderedJson failed;
    failed["error"] = "ruvo-vscode failed";
    failed["stderr"] = ran->err;
    return json_response(500, failed);
  }
  OrderedJson ok;
  ok["ok"] = true;
  ok["path"] = target.string();
  return json_response(200, ok);
}

HttpResponse DashboardRouter::open_viewer(const RequestBody& body) {
  HttpAnswer answer =
      deps_.open_viewer(OpenRequest{body.text("mpn"), body.text("kind"), body.text("source")}, deps_.library_root());
  return HttpResponse{answer.status, "application/json", answer.body, {}};
}

HttpResponse DashboardRouter::deliver(const RequestBody& body) {
  std::string mpn = body.text("mpn");
  std::string target = body.text("target");
  // A body without a target delivers to "kicad".
  if (target.empty()) target = "kicad";
  if (!is_valid_mpn(mpn)) return error_response(400, "invalid mpn");
  fs::path dir = chip_dir(deps_.library_root(), mpn);
  // The folder's containment is checked before its existence, so a folder that resolves outside
  // the library answers 403, not 404.
  if (Status inside = check_chip_dir_inside_library(dir); !inside) return error_response(403, inside.error().message());
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return error_response(404, fmt::format("no library/{}/", mpn));
  return json_response(200, deps_.deliver(mpn, dir, target));
}

HttpResponse DashboardRouter::save_credential(const RequestBody& body) {
  std::string host = body.text("host"), username = body.text("username"), password = body.text("password");
  if (host.empty() || username.empty() || password.empty())
    return error_response(400, "host, username, password all required");
  auto file = deps_.credentials_file();
  if (!file) return error_response(500, file.error().text());
  // The credential is stored with the current time.
  auto saved = pw::save_credential(*file, host, username, password, deps_.machine.now_seconds());
  if (!saved) return error_response(500, saved.error().text());
  OrderedJson ok;
  ok["ok"] = true;
  return json_response(200, ok);
}

HttpResponse DashboardRouter::delete_credential(const std::string& raw_host) {
  // The host comes from the path, so it is decoded before the vault looks it up.
  std::string host = percent_decode(raw_host, true);
  auto file = deps_.credentials_file();
  if (!file) return error_response(500, file.error().text());
  auto removed = pw::delete_credential(*file, host);
  if (!removed) return error_response(500, removed.error().text());
  OrderedJson ok;
  ok["ok"] = true;
  ok["removed"] = *removed;
  return json_response(200, ok);
}

HttpResponse DashboardRouter::orientation(const RequestBody& body) {
  std::string mpn = body.text("mpn"), axis = body.text("axis");
  if (!is_valid_mpn(mpn)) return error_response(400, "invalid mpn");
  if (!is_settable_up_axis(axis))
    return error_response(400, "axis must be 'z' or 'y'");

  const fs::path dir = chip_dir(deps_.library_root(), mpn);
  const fs::path info_file = dir / chip_file::kInfo;
  std::error_code ec;
  // Only a chip that already has info.json can be given an orientation.
  if (!fs::exists(info_file, ec)) return error_response(404, fmt::format("no info.json for {}", mpn));
  // The record is checked before the change so a record that cannot be read
  // or is not an object is reported, never replaced by a new one.
  auto text = read_file_or_error(info_file);
  if (!text) return error_response(500, fmt::format("read info.json: {}", text.error().text()));
  std::string parse_error;
  auto record = parse_json(*text, &parse_error);
  if (!record) return error_response(500, fmt::format("parse info.json: {}", parse_error));
  if (!record->is_object()) return error_response(500, "parse info.json: not a JSON object");

  // The time is stored as a decimal string of seconds, for example "1700" for 1700.
  const std::string at = std::to_string(deps_.machine.now_seconds());
  auto written = update_info(dir, mpn, InfoWriter::Orientation, [&](Json& info) {
    info["chosen_up_axis"] = axis;
    info["chosen_up_axis_at"] = at;
  });
  if (!written) return error_response(500, fmt::format("write info.json: {}", written.error().text()));

  // The outline refresh runs on a detached thread with its own copies of the callback, dir and
  // mpn, so the answer does not wait for it and nothing it uses ends with this call.
  std::thread([refresh = deps_.refresh_outline, dir, mpn] { refresh(dir, mpn); }).detach();

  OrderedJson ok;
  ok["ok"] = true;
  ok["mpn"] = mpn;
  ok["axis"] = axis;
  // "regen" tells the page which outputs the refresh redraws.
  ok["regen"] = "outline+symbol";
  return json_response(200, ok);
}

// The kicked subcommand gets the MPN as an argument and builds its chip path
// from it, so the MPN is checked like everywhere else (an empty one too).
HttpResponse DashboardRouter::kick(const std::string& action, const std::string& raw_mpn, const std::string& query) {
  std::string mpn = percent_decode(raw_mpn);
  // The NUL check comes after decoding, since "%00" turns into a NUL byte only then.
  if (!is_valid_mpn(mpn) || contains(mpn, std::string_view("\0", 1))) return error_response(400, "invalid mpn");

  std::vector<std::string> argv;
  if (action == "validate") {
    argv = tools::partwell_validate(deps_.self_program, mpn);
  } else if (action == "thumbnails") {
    argv = tools::partwell_thumbnails(deps_.self_program, mpn);
  } else {
    auto format = query_value(query, "format");
    auto source = query_value(query, "source");
    // Both options must be present and non-empty before either is checked against the known words.
    if (!format || format->empty() || !source || source->empty())
      return error_response(400, "need ?format=X&source=Y");
    // The values become option values of a command line: only the words
    // refetch knows get that far.
    if (!find_refetch_format(*format))
      return error_response(400, fmt::format("unknown format {} (one of {})", *format, refetch_format_list()));
    if (!parse_fetch_source(*source)) return error_response(400, fmt::format("unknown source {}", *source));
    argv = tools::partwell_refetch(deps_.self_program, mpn, *format, *source);
  }

  // The guard decrements on every return below, including the 503 and the spawn failure. It is
  // built before the increment, so each increment is matched. For example, with kMaxKicksStarting
  // at 4 and four kicks starting, a fifth raises the count to 5, gets 503, and the guard brings it
  // back to 4.
  struct Starting {
    std::atomic<unsigned>& count;
    ~Starting() { --count; }
  } starting{kicks_starting_};
  if (++kicks_starting_ > kMaxKicksStarting)
    return error_response(503, "too many actions starting at once — try again in a moment");
  if (auto started = deps_.machine.start_detached(argv, std::nullopt); !started)
    return error_response(500, fmt::format("could not spawn partwell {}: {}", action, started.error().text()));
  // The kick shows on the dashboard at once, from here: a heartbeat POSTed
  // back to this same server would need a free worker to be answered.
  std::string stage = fmt::format("dashboard kicked: {}", action);
  std::uint64_t now = deps_.machine.now_seconds();
  (void)activity_.post(heartbeat_body({mpn, stage, now}), now);
  deps_.heartbeat(mpn, stage);

  OrderedJson ok;
  ok["ok"] = true;
  ok["action"] = action;
  ok["mpn"] = mpn;
  ok["hint"] = "polling /api/library shows new state";
  return json_response(200, ok);
}

}  // namespace pw
