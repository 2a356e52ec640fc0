/*
 * Looks an MPN up on the wiki and, when a component page for it lists a non-PDF CAD file named for
 * the part, downloads that page's matching files into a temporary folder and imports or copies
 * them into the chip folder. Candidate slugs come first from guesses on the MPN, then from the
 * discover and search answers; each is checked through its page.json. Every lookup ends with a
 * ledger entry: ok when a page was chosen, unreachable when none was and some request failed,
 * otherwise empty. Per-file handling is decided by wiki_file_action, and every request runs curl
 * through the context's runner.
 */
#include "wiki/wiki.h"

#include <stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/file_io.h"
#include "core/json_text.h"
#include "core/text.h"
#include "import/import_path.h"
#include "import/provenance.h"
#include "library/chip_layout.h"
#include "library/chip_record.h"
#include "library/library_root.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/web_domains.h"
#include "tools/curl_commands.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// Seconds curl may take: page and list answers are small JSON, so they get a third of the download
// limit.
constexpr unsigned kJsonTimeoutSeconds = 20;
constexpr unsigned kDownloadTimeoutSeconds = 60;

// ASCII only and independent of locale, so match keys drop every non-ASCII byte.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps first-seen order, which lets wiki_reuse tell guessed slugs (the first ones) from those the
// wiki named.
void add_unique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// A wiki answer as JSON; nothing when curl cannot run, fails, or the answer
// is not JSON.
std::optional<Json> get_json(const ProcessRunner& runner, const std::string& url) {
  // A runner error, a non-zero curl exit and unparsable text all collapse to nothing; callers
  // cannot tell them apart.
  auto run = runner(tools::curl_get(url, kJsonTimeoutSeconds));
  if (!run || !run->success()) return std::nullopt;
  return parse_json(lossy_utf8(run->out));
}

// The slugs of elements that are component pages.
std::vector<std::string> component_slugs(const Json& list) {
  std::vector<std::string> slugs;
  if (!list.is_array()) return slugs;
  for (const auto& element : list) {
    const std::string* type = json_string(element, "type");
    const std::string* slug = json_string(element, "slug");
    if (type && *type == "component" && slug) slugs.push_back(*slug);
  }
  return slugs;
}

// Accepts either a bare array or an object holding "files"; each entry gives "path", else "name",
// and entries with neither are dropped.
std::vector<std::string> listed_paths(const Json& answer) {
  const Json* files = answer.is_array() ? &answer : json_member(answer, "files");
  std::vector<std::string> paths;
  if (!files || !files->is_array()) return paths;
  for (const auto& file : *files) {
    if (const std::string* path = json_string(file, "path")) paths.push_back(*path);
    else if (const std::string* name = json_string(file, "name")) paths.push_back(*name);
  }
  return paths;
}

// "models/X.step" gives "X.step"; a path without "/" comes back whole.
std::string last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A name that may become a file in the working folder.
bool usable_file_name(const std::string& name) {
  // Slashes cannot occur after last_component, so only these names could escape or break the
  // working folder.
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Each "/"-separated segment is encoded on its own so the slashes stay separators; the last pass
// takes the rest of the path because slash is npos.
std::string download_url(const std::string& base, const std::string& slug, const std::string& path) {
  std::vector<std::string> segments;
  std::size_t pos = 0;
  while (true) {
    auto slash = path.find('/', pos);
    segments.push_back(percent_encode(std::string_view(path).substr(pos, slash - pos)));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return fmt::format("{}/api/v1/pages/{}/files/{}", base, percent_encode(slug), join(segments, "/"));
}

struct Page {
  std::string slug, title, url;
};

// A temporary folder of its own, removed with everything in it.
class WorkingFolder {
 public:
  // An error from create_directories is ignored; if the parent is still missing, mkdtemp fails and
  // its errno is reported. mkdtemp fills in the XXXXXX of pattern in place.
  static Result<WorkingFolder> create(const fs::path& parent) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = (parent / "pw-wiki-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return system_error(errno).context("creating the wiki working folder");
    return WorkingFolder(pattern);
  }
  // The moved-from folder gets an empty path so only one destructor removes the directory;
  // assignment is deleted to keep a single owner.
  WorkingFolder(WorkingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  WorkingFolder& operator=(WorkingFolder&&) = delete;
  ~WorkingFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit WorkingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

}  // namespace

std::string wiki_base_url() {
  auto configured = env_text("PARTWELL_WIKI_URL");
  std::string base = configured && !configured->empty() ? *configured : fmt::format("https://{}", kRuvoWikiHost);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// "TPS62840-YBGR" becomes "tps62840ybgr".
std::string wiki_match_key(std::string_view text) {
  std::string key;
  for (char c : text)
    if (is_alnum(c)) key += c;
  return ascii_lower(key);
}

// "LM7805 CT" gives "lm7805 ct", "lm7805-ct" and "lm7805ct"; an MPN of only letters and digits
// collapses to a single slug.
std::vector<std::string> wiki_candidate_slugs(std::string_view mpn) {
  const std::string lower = ascii_lower(mpn);
  std::string dashed = lower;
  for (char& c : dashed)
    if (!is_alnum(c)) c = '-';
  std::vector<std::string> slugs;
  add_unique(slugs, lower);
  add_unique(slugs, dashed);
  add_unique(slugs, wiki_match_key(mpn));
  return slugs;
}

// For MPN "TPS62840YBGR", "a/tps62840ybgr-3d-outline-top.svg" is copied as
// "TPS62840YBGR-3d-outline-top.svg", keeping the suffix's own case.
WikiFileAction wiki_file_action(std::string_view file_path, const std::string& mpn) {
  const std::string key = wiki_match_key(mpn);
  const std::string own_name = last_component(file_path);
  const std::string name = ascii_lower(own_name);
  constexpr std::string_view kOutline = "-3d-outline-";
  if (name.ends_with(".svg")) {
    auto at = name.find(kOutline);
    if (at != std::string::npos && wiki_match_key(name.substr(0, at)) == key)
      return {WikiFileAction::Copy, mpn + own_name.substr(at)};
  }
  // The stem before the last dot is compared by key, so "TPS62840-YBGR.step" matches; any other
  // stem or extension is skipped.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || wiki_match_key(name.substr(0, dot)) != key) return {};
  const std::string ext = name.substr(dot + 1);
  if (ext == "glb" || ext == "wrl") return {WikiFileAction::Copy, chip_file::with_extension(mpn, ext)};
  if (ext == "step" || ext == "stp" || ext == "pdf" || ext == "kicad_sym" || ext == "kicad_mod")
    return {WikiFileAction::Import, ""};
  return {};
}

Result<WikiOutcome> wiki_reuse(WikiContext& ctx, const std::string& mpn, std::uint64_t now) {
  const std::string& base = ctx.base_url;
  const std::string key = wiki_match_key(mpn);
  std::vector<std::string> candidates = wiki_candidate_slugs(mpn);
  // Candidates at or past this index came from the wiki's own answers.
  const std::size_t guessed = candidates.size();
  std::vector<std::string> problems;

  // A failed discover or search is only noted; lookup continues with the other candidates.
  auto discovered = get_json(ctx.runner, fmt::format("{}/api/v1/discover?triggers={}", base, percent_encode(mpn)));
  if (!discovered) problems.push_back("discover request failed");
  else
    for (auto& slug : component_slugs(*discovered)) add_unique(candidates, std::move(slug));
  auto searched =
      get_json(ctx.runner, fmt::format("{}/api/v1/search?q={}", base, percent_encode(replace_all(mpn, "-", ""))));
  if (!searched) problems.push_back("search request failed");
  else if (const Json* results = json_member(*searched, "results"))
    for (auto& slug : component_slugs(*results)) add_unique(candidates, std::move(slug));

  std::optional<Page> page;
  for (std::size_t i = 0; i < candidates.size() && !page; ++i) {
    const std::string& slug = candidates[i];
    // A slug the wiki itself named must have a page; a guessed one may not.
    const bool named_by_wiki = i >= guessed;
    const std::string pages = fmt::format("{}/api/v1/pages/{}/files", base, percent_encode(slug));
    auto record = get_json(ctx.runner, pages + "/page.json");
    if (!record) {
      if (named_by_wiki) problems.push_back(fmt::format("page {} could not be read", slug));
      continue;
    }
    const std::string* type = json_string(*record, "type");
    // Pages of any other type are passed over without noting a problem.
    if (!type || *type != "component") continue;
    const std::string* title = json_string(*record, "title");
    const Json* component = json_member(*record, "component");
    const std::string* page_mpn = component ? json_string(*component, "mpn") : nullptr;
    const std::string* org = json_string(*record, "org_name");
    // The organisation comes from "org_name", else from "org.name"; it only shapes the page URL.
    if (!org || org->empty()) {
      const Json* org_object = json_member(*record, "org");
      org = org_object ? json_string(*org_object, "name") : nullptr;
    }
    std::string url = org && !org->empty() ? fmt::format("{}/{}/{}", base, *org, slug) : fmt::format("{}/{}", base, slug);
    // A page qualifies if its component MPN (its slug when none) or its slug matches the MPN key.
    if (wiki_match_key(page_mpn ? *page_mpn : slug) != key && wiki_match_key(slug) != key) continue;
    auto files = get_json(ctx.runner, pages);
    if (!files) {
      problems.push_back(fmt::format("file list of {} could not be read", slug));
      continue;
    }
    // Only an importable file other than a PDF makes the page usable, so a datasheet alone does
    // not.
    for (const auto& path : listed_paths(*files)) {
      if (wiki_file_action(path, mpn).kind == WikiFileAction::Import && !ascii_lower(path).ends_with(".pdf")) {
        page = Page{slug, title ? *title : slug, url};
        break;
      }
    }
  }

  const fs::path chip = chip_dir(ctx.library_root, mpn);
  if (!page) {
    // Problems become Unreachable only when no page qualified; a failed candidate does not block a
    // later one.
    if (!problems.empty()) {
      std::string problem = join(problems, "; ");
      (void)append_chain_entry(chip, mpn, Source::RuvoWiki, outcome::kUnreachable, problem, now);
      return WikiOutcome{WikiAnswer::Unreachable, "", {}, std::move(problem)};
    }
    (void)append_chain_entry(chip, mpn, Source::RuvoWiki, outcome::kEmpty, std::string("no published bundle"), now);
    return WikiOutcome{WikiAnswer::NotPublished, "", {}, ""};
  }

  ctx.out.line("Ruvo Wiki: reusing published bundle \"{}\" from {} ({})", page->title, page->url, page->slug);
  // These two failures are the only errors returned; per-file failures below are warnings.
  if (Status made = make_directories(chip); !made) return made.error();
  auto work = WorkingFolder::create(ctx.temp_dir);
  if (!work) return work.error();

  const Provenance provenance{"ruvo-wiki", "ruvo-wiki", page->url};
  std::vector<std::string> landed;
  // The file list is fetched again; if this fetch fails, no file is tried.
  auto files = get_json(ctx.runner, fmt::format("{}/api/v1/pages/{}/files", base, percent_encode(page->slug)));
  for (const auto& path : files ? listed_paths(*files) : std::vector<std::string>{}) {
    WikiFileAction action = wiki_file_action(path, mpn);
    if (action.kind == WikiFileAction::Skip) continue;
    const std::string name = last_component(path);
    if (!usable_file_name(name)) {
      ctx.out.warn("skipped {}: not a usable file name", to_compact_json(Json(name)));
      continue;
    }
    // Downloads live in the working folder, which is removed when work goes out of scope on
    // return.
    const fs::path local = work->path() / name;
    const std::string url = download_url(base, page->slug, path);
    auto run = ctx.runner(tools::curl_download(url, local, kDownloadTimeoutSeconds));
    if (!run) {
      ctx.out.warn("skipped {}: {}", name, run.error().message());
      continue;
    }
    if (!run->success()) {
      ctx.out.warn("skipped {}: curl {} failed: {}", name, url, lossy_utf8(run->err));
      continue;
    }
    if (action.kind == WikiFileAction::Import) {
      // import_path places the file itself; the names it copied into the chip folder are added to
      // landed.
      auto imported = import_path(ctx.library_root, ImportRequest{local, mpn, provenance}, now);
      if (!imported) {
        ctx.out.warn("import {} failed: {}", name, imported.error().message());
        continue;
      }
      landed.insert(landed.end(), imported->copied.begin(), imported->copied.end());
    } else {
      // Copy files are written under the name wiki_file_action chose, and provenance is recorded
      // for that name.
      if (Status copied = copy_file_atomic(local, chip / action.target); !copied) {
        ctx.out.warn("copy {} failed: {}", name, copied.error().message());
        continue;
      }
      (void)record_provenance(chip, mpn, {action.target}, provenance, now);
      landed.push_back(action.target);
    }
  }

  (void)append_chain_entry(chip, mpn, Source::RuvoWiki, outcome::kOk, page->url, now);
  (void)update_info(chip, mpn, InfoWriter::Wiki, [&](Json& record) {
    record["discovery_source"] = "ruvo-wiki";
    record["content_origin"] = "ruvo-wiki";
    record["ruvo_wiki_url"] = page->url;
  });
  if (landed.empty()) return WikiOutcome{WikiAnswer::NotPublished, "", {}, ""};
  return WikiOutcome{WikiAnswer::Reused, page->url, landed, ""};
}

}  // namespace pw
