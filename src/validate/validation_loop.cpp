/*
 * Validates one chip folder. The datasheet extractor runs first, then up to five cross-checker
 * rounds, acting on the hints each tool leaves in its result JSON. Loop holds the folder, the
 * latest extractor result and the set of repairs already tried. run calls try_alternate_pdfs and
 * apply_metadata_patches, then applies at most one repair per divergent round, and a successful
 * repair starts the next round. Every path ends in a ValidationOutcome, or in an Error when a tool
 * cannot start or a result file cannot be read or parsed. print_outcome renders the outcome for
 * the terminal.
 */
#include "validate/validation_loop.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/file_set_aside.h"
#include "core/text.h"
#include "library/chip_layout.h"
#include "library/chip_record.h"
#include "sourcing/chain_entry.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/stage_classifier.h"
#include "tools/sibling_tools.h"
#include "core/shell_word.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// The first result plus six alternate PDFs: a needs_better_pdf after the sixth alternate makes the
// count 7, which gives up.
constexpr int kMaxNeedsBetterPdf = 6;
// Each round after the first exists only because the previous round applied a repair.
constexpr int kTallyRounds = 5;

// A missing key, a non-string value or a non-object gives "". Status comparisons then simply fail
// to match.
std::string text_of(const Json& object, std::string_view key) {
  const std::string* s = object.is_object() ? json_string(object, key) : nullptr;
  return s ? *s : std::string();
}

// Unlike text_of, this tells an absent value apart from an empty string.
std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  const std::string* s = object.is_object() ? json_string(object, key) : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// The hints of a result, each an object tagged by "action".
std::vector<Json> hints_of(const Json& result) {
  // Non-object entries are dropped. A missing or non-array hints member yields an empty list.
  std::vector<Json> hints;
  const Json* list = result.is_object() ? json_member(result, "hints") : nullptr;
  if (!list || !list->is_array()) return hints;
  for (const Json& hint : *list)
    if (hint.is_object()) hints.push_back(hint);
  return hints;
}

// Non-string items are skipped; the strings keep their order.
std::vector<std::string> strings_of(const Json& object, std::string_view key) {
  std::vector<std::string> out;
  const Json* list = object.is_object() ? json_member(object, key) : nullptr;
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// A status as the outcome quotes it: in double quotes, escaped.
std::string quoted(const std::string& status) { return to_compact_json(Json(status)); }

// The pinmine flag only picks the parse-error wording. Extractor errors name result.json with the
// message inline; cross-checker errors name the file and chain the message as the cause.
Result<Json> read_result(const fs::path& file, bool pinmine) {
  auto text = read_file_or_error(file);
  if (!text) return text.error().context(fmt::format("reading {}", file.string()));
  std::string parse_error;
  auto value = parse_json(*text, &parse_error);
  if (!value) {
    if (pinmine) return Error(fmt::format("parsing pinmine result.json: {}", parse_error));
    return Error(fmt::format("parsing {}", file.string())).caused_by(parse_error);
  }
  return *value;
}

// The loop's state across the extractor and cross-checker runs.
class Loop {
 public:
  // warn_ is built on the error stream, so warnings go to standard error while t_.out carries
  // progress.
  Loop(ValidationTools& tools, fs::path dir, std::string mpn)
      : t_(tools), warn_(tools.err), dir_(std::move(dir)), mpn_(std::move(mpn)) {}

  Result<ValidationOutcome> run();

 private:
  fs::path pinmine_file() const { return dir_ / chip_file::extraction_result(mpn_); }
  fs::path tally_file() const { return dir_ / chip_file::tally_result(mpn_); }

  // Only a failure to start is an error; the exit code is ignored, because the result file read
  // next holds the tool's verdict.
  Status run_tool(const tools::Argv& argv, const std::string& start_failure) {
    auto ran = t_.terminal(argv);
    if (!ran) return ran.error().context(start_failure);
    return success();
  }
  // pinmine_ is replaced only when the read and parse succeed; on failure the previous result
  // stays.
  Status read_pinmine() {
    auto read = read_result(pinmine_file(), true);
    if (!read) return read.error();
    pinmine_ = std::move(*read);
    return success();
  }
  std::string pinmine_status() const { return text_of(pinmine_, "status"); }

  // The statuses are optional so an outcome can show that a tool never reached a status.
  ValidationOutcome needs_human(std::string reason, std::optional<std::string> tally,
                                std::optional<std::string> pinmine) const {
    ValidationOutcome o;
    o.kind = ValidationOutcome::Kind::NeedsHuman;
    o.mpn = mpn_;
    o.reason = std::move(reason);
    o.last_tally_status = std::move(tally);
    o.last_pinmine_status = std::move(pinmine);
    return o;
  }

  Result<std::optional<ValidationOutcome>> try_alternate_pdfs();
  void apply_metadata_patches();
  Status patch_metadata(const Json& hint);
  Status mark_symbol_source();
  Status refetch(const std::string& format, const std::string& suggested);
  void write_status(const Json& tally);
  std::string divergent_reason(const std::vector<Json>& hints) const;

  ValidationTools& t_;
  Reporter warn_;  // on standard error
  fs::path dir_;
  std::string mpn_;
  Json pinmine_;
  // Keys of repairs already attempted, such as pinmine_rerun or refetch_attempted|<format>; they
  // keep any repair from repeating across rounds.
  std::set<std::string> done_;
  // Set once the symbol source is marked, and copied into a golden-with-variants outcome.
  bool pinmine_preferred_ = false;
};

Result<std::optional<ValidationOutcome>> Loop::try_alternate_pdfs() {
  // The PDF the extractor reports having used counts as already tried.
  std::set<std::string> tried;
  if (auto used = optional_text(pinmine_, "datasheet_used")) tried.insert(*used);
  int count = 0;
  while (pinmine_status() == "needs_better_pdf") {
    if (++count > kMaxNeedsBetterPdf)
      return std::optional(needs_human(
          fmt::format("pinmine needs_better_pdf after {} attempts; out of candidates", count), std::nullopt,
          "needs_better_pdf"));
    std::optional<std::string> candidate;
    // Picks the first untried candidate, in hint order and then list order, from the
    // try_alternate_pdf hints.
    for (const Json& hint : hints_of(pinmine_)) {
      if (text_of(hint, "action") != "try_alternate_pdf") continue;
      for (const auto& pdf : strings_of(hint, "candidates"))
        if (!tried.count(pdf)) {
          candidate = pdf;
          break;
        }
      if (candidate) break;
    }
    if (!candidate)
      return std::optional(needs_human("pinmine needs_better_pdf — no untried candidate PDFs in hints[]",
                                       std::nullopt, "needs_better_pdf"));
    // The candidate is recorded before the run, so one that leaves the status unchanged is never
    // picked again.
    tried.insert(*candidate);
    t_.out.ok("pinmine wants alternate PDF → trying {}", *candidate);
    if (auto ran = run_tool(tools::pinmine_extract_with_pdf(dir_, *candidate), "running pinmine extract"); !ran)
      return ran.error();
    // The new result replaces pinmine_, and the loop condition then rechecks its status.
    if (auto read = read_pinmine(); !read) return read.error();
  }
  // An empty optional tells run to carry on; the status is no longer needs_better_pdf here.
  return std::optional<ValidationOutcome>();
}

// The extractor may name a metadata file to correct; it is only ever one of
// this chip's own files.
Status Loop::patch_metadata(const Json& hint) {
  const std::string file = text_of(hint, "file");
  const Json* key = json_member(hint, "key");
  if (!key || !key->is_string()) return Error("the hint has no key");
  // A relative name is taken from the chip folder.
  fs::path target = fs::path(file).is_absolute() ? fs::path(file) : dir_ / file;
  std::error_code ec;
  // weakly_canonical resolves links and ".." in the existing part of each path. A target such as
  // ../other/info.json therefore gives a relative path starting with "..", and the folder itself
  // gives "."; both are refused below.
  fs::path real_dir = fs::weakly_canonical(dir_, ec);
  // If canonicalizing the folder failed, the target is skipped and ec rejects the hint below.
  fs::path real_target = ec ? fs::path() : fs::weakly_canonical(target, ec);
  auto rel = real_target.lexically_relative(real_dir);
  if (ec || file.empty() || rel.empty() || *rel.begin() == ".." || rel == ".")
    return Error(fmt::format("{} is outside the chip folder {}; not patched", file, dir_.string()));
  auto text = read_file_or_error(real_target);
  if (!text) return text.error();
  std::string parse_error;
  auto value = parse_json(*text, &parse_error);
  if (!value) return Error(parse_error);
  if (!value->is_object()) return Error(fmt::format("{} is not a JSON object", file));
  // A hint without "extracted" stores null under the key. Every other member of the file is kept.
  const Json extracted = hint.is_object() && hint.contains("extracted") ? hint["extracted"] : Json();
  (*value)[key->get<std::string>()] = extracted;
  if (auto written = write_json_file(real_target, *value); !written) return written;
  t_.out.ok("patched {} → {} := {}", file, key->get<std::string>(), to_compact_json(extracted));
  return success();
}

// Each update_upstream_metadata hint is applied on its own. A failure only warns, so one bad hint
// stops neither the others nor the validation.
void Loop::apply_metadata_patches() {
  for (const Json& hint : hints_of(pinmine_)) {
    if (text_of(hint, "action") != "update_upstream_metadata") continue;
    if (auto patched = patch_metadata(hint); !patched) {
      const Json* key = json_member(hint, "key");
      warn_.warn("could not apply update_upstream_metadata to {} (key={}): {}", text_of(hint, "file"),
                 key && key->is_string() ? key->get<std::string>() : to_compact_json(key ? *key : Json()),
                 patched.error().message());
    }
  }
}

// Records in info.json that the extracted symbol should be used instead of the stub-named one. If
// update_info reports a kept copy, its note goes to standard error.
Status Loop::mark_symbol_source() {
  KeptCopy kept;
  auto updated = update_info(
      dir_, mpn_, InfoWriter::Validate,
      [](Json& record) {
        record["symbol_source"] = "pinmine-preferred";
        record["symbol_source_reason"] =
            "tally reported ul_symbol_has_stub_names; .kicad_sym pin names are stubs (the UL bundle did not carry "
            "real labels). Downstream sym_create should author from <MPN>-symbol.extracted.json instead.";
      },
      &kept, t_.now);
  if (kept) t_.err << kept_copy_note(dir_ / "info.json", *kept) << "\n";
  return updated;
}

Status Loop::refetch(const std::string& format, const std::string& suggested) {
  // A name with no matching slug is logged as a chain entry under its lower-cased form and refused
  // without running anything.
  auto slug = refetch_slug(suggested);
  if (!slug) {
    (void)append_unmapped_chain_entry(
        dir_, mpn_, ascii_lower(suggested), outcome::kRefetchUnknownSource,
        fmt::format("tally suggested {} which doesn't map to a known ladder slug", suggested), t_.now);
    return Error(fmt::format("could not normalize source slug from {}", suggested));
  }
  t_.out.ok("invoking `ruvo-partwell refetch {} --format {} --source {}` (180s download window)", shell_word(mpn_),
            shell_word(format), shell_word(*slug));
  // Re-runs this program on the terminal. One non-zero exit covers a timeout, a click that never
  // came, and a failed import alike.
  auto ran = t_.terminal(tools::partwell_refetch(t_.self_program, mpn_, format, *slug));
  if (!ran) return Error(fmt::format("could not exec ruvo-partwell refetch: {}", ran.error().message()));
  if (!ran->success())
    return Error(
        "partwell refetch exited non-zero (timeout, user didn't click, or import failed) — see "
        "info.json.fetched_via_chain");
  return success();
}

void Loop::write_status(const Json& tally) {
  OrderedJson status;
  status["schema_version"] = "1";
  status["validated_at"] = t_.now;
  status["tally_status"] = text_of(tally, "status");
  // Copies an array member by dumping it and re-parsing it into the ordered type. A missing or
  // non-array member becomes an empty array, so all three lists are always arrays.
  auto copied = [&](std::string_view key) {
    const Json* v = tally.is_object() ? json_member(tally, key) : nullptr;
    return v && v->is_array() ? OrderedJson::parse(v->dump()) : OrderedJson::array();
  };
  status["sources_compared"] = copied("sources_compared");
  status["sources_missing"] = copied("sources_missing");
  status["variants"] = copied("variants");
  auto summary = optional_text(tally, "summary");
  // A missing summary is written as null rather than left out.
  status["summary"] = summary ? OrderedJson(*summary) : OrderedJson();
  fs::path file = dir_ / chip_file::validation_status(mpn_);
  // Only a successful write is reported; a failed one is silent.
  if (write_json_file(file, status)) t_.out.ok("validation status persisted to {}", file.string());
}

// Example: refetch hints for "sym" and "mod" plus a human_review with reason "pin 3" give "2
// divergent axis hint(s) → refetch needed: mod, sym; human_review:pin 3".
std::string Loop::divergent_reason(const std::vector<Json>& hints) const {
  std::vector<std::string> formats, parts;
  for (const Json& hint : hints)
    if (text_of(hint, "action") == "refetch_library_source") formats.push_back(text_of(hint, "format"));
  if (!formats.empty()) {
    std::sort(formats.begin(), formats.end());
    parts.push_back(fmt::format("{} divergent axis hint(s) → refetch needed: {}", formats.size(), join(formats, ", ")));
  }
  for (const Json& hint : hints)
    if (text_of(hint, "action") == "human_review")
      parts.push_back("human_review:" + optional_text(hint, "reason").value_or("?"));
  for (const Json& hint : hints)
    if (text_of(hint, "action") == "source_parse_failed")
      parts.push_back(fmt::format("parse_failed:{}({})", text_of(hint, "format"),
                                  optional_text(hint, "error").value_or("?")));
  return parts.empty() ? "tally divergent — no actionable hints" : join(parts, "; ");
}

Result<ValidationOutcome> Loop::run() {
  t_.out.ok("validate {} — running pinmine …", mpn_);
  // The extractor is always run first, before any earlier result is looked at.
  if (auto ran = run_tool(tools::pinmine_extract(dir_), "running pinmine extract"); !ran) return ran.error();
  if (auto read = read_pinmine(); !read) return read.error();

  // Three results are possible: an Error, a needs-human outcome, or empty, meaning the status has
  // left needs_better_pdf.
  auto alternate = try_alternate_pdfs();
  if (!alternate) return alternate.error();
  if (*alternate) return std::move(**alternate);

  const std::string status = pinmine_status();
  if (status == "unrecoverable") {
    ValidationOutcome o;
    o.kind = ValidationOutcome::Kind::PinmineUnrecoverable;
    o.mpn = mpn_;
    o.detail = optional_text(pinmine_, "summary");
    return o;
  }
  // Any status other than ok or unrecoverable stops before the cross-checker runs.
  if (status != "ok")
    return needs_human(fmt::format("pinmine returned unexpected status {}", quoted(status)), std::nullopt, status);

  // Metadata hints are applied once, from this first ok result. A later re-run with a stronger
  // model does not apply them again.
  apply_metadata_patches();
  t_.out.ok("pinmine complete; running tally …");

  for (int round = 1; round <= kTallyRounds; ++round) {
    if (auto ran = run_tool(tools::tally_check(dir_), "running tally check"); !ran) return ran.error();
    auto read = read_result(tally_file(), false);
    if (!read) return read.error();
    const Json tally = std::move(*read);
    const std::string tally_status = text_of(tally, "status");
    const std::vector<Json> hints = hints_of(tally);

    // A golden result still acts on every stub-name hint before its status is written.
    if (tally_status == "golden" || tally_status == "golden_with_variants") {
      for (const Json& hint : hints) {
        if (text_of(hint, "action") != "ul_symbol_has_stub_names") continue;
        if (auto marked = mark_symbol_source(); marked)
          pinmine_preferred_ = true;
        else
          warn_.warn("could not mark {} symbol source pinmine-preferred: {}", mpn_, marked.error().message());
      }
      write_status(tally);
      ValidationOutcome o;
      o.mpn = mpn_;
      if (tally_status == "golden") {
        o.kind = ValidationOutcome::Kind::Golden;
      } else {
        o.kind = ValidationOutcome::Kind::GoldenWithVariants;
        const Json* variants = json_member(tally, "variants");
        o.variants = variants && variants->is_array() ? *variants : Json::array();
        o.pinmine_preferred = pinmine_preferred_;
      }
      return o;
    }
    if (tally_status == "unrecoverable") {
      write_status(tally);
      return needs_human(optional_text(tally, "summary").value_or("tally unrecoverable"), "unrecoverable", "ok");
    }
    // Any status outside the four handled ones ends validation, with the status quoted in the
    // reason.
    if (tally_status != "divergent")
      return needs_human(fmt::format("tally returned unexpected status {}", quoted(tally_status)), tally_status,
                         pinmine_status());

    // Set only when a repair succeeds. The scan stops at that repair, so a round applies at most
    // one.
    bool next_round = false;
    for (const Json& hint : hints) {
      const std::string action = text_of(hint, "action");
      // The done_ key is set before the attempt, so a failed mark is not retried. The scan stops
      // at this hint either way.
      if (action == "ul_symbol_has_stub_names" && !done_.count("pinmine_preferred_symbol")) {
        done_.insert("pinmine_preferred_symbol");
        if (auto marked = mark_symbol_source(); marked) {
          t_.out.ok("tally round {} — marked symbol source pinmine-preferred (UL stub names)", round);
          pinmine_preferred_ = true;
          next_round = true;
        } else {
          warn_.warn("could not mark pinmine-preferred: {}", marked.error().message());
        }
        break;
      }
      if (action == "rerun_pinmine_with_stronger_model" && !done_.count("pinmine_rerun")) {
        done_.insert("pinmine_rerun");
        // Without a suggested model, the built-in stronger default is used.
        std::string model = optional_text(hint, "suggested_model").value_or(std::string(kStrongerPinmineModel));
        t_.out.ok("tally round {} — re-running pinmine with model {} (reason: {})", round, model,
                  optional_text(hint, "reason").value_or("?"));
        if (auto ran = run_tool(tools::pinmine_extract_with_model(dir_, model), "running pinmine extract --model");
            !ran)
          return ran.error();
        if (auto reread = read_pinmine(); !reread) return reread.error();
        next_round = true;
        break;
      }
      if (action == "refetch_library_source") {
        const std::string format = text_of(hint, "format");
        // The done key is per format, so a refetch hint is tried at most once for each format.
        const std::string key = "refetch_attempted|" + format;
        const std::vector<std::string> sources = strings_of(hint, "suggested_sources");
        // Tried formats and hints without sources are skipped, so the scan reaches later hints.
        if (done_.count(key) || sources.empty()) continue;
        t_.out.ok("tally round {} — refetch_library_source {} from {} (suspect: {}, {})", round, format,
                  sources.front(), optional_text(hint, "suspect").value_or("?"),
                  optional_text(hint, "notes").value_or("no notes"));
        // Only success with the first suggested source starts a new round.
        if (auto fetched = refetch(format, sources.front()); fetched) {
          done_.insert(key);
          next_round = true;
          break;
        } else {
          warn_.warn("refetch {}/{} failed: {}", format, sources.front(), fetched.error().message());
        }
        // Once the first source has failed, every suggested source is run in order, the first
        // included, with results ignored. The format is then marked done and the scan moves to
        // later hints.
        for (const auto& source : sources) (void)refetch(format, source);
        done_.insert(key);
      }
    }
    // No repair was applied, so the status is saved and the reason is built from this round's
    // hints.
    if (!next_round) {
      write_status(tally);
      return needs_human(divergent_reason(hints), "divergent", "ok");
    }
  }
  // Reached only when the fifth round was still divergent and also applied a repair.
  return needs_human(fmt::format("tally still divergent after {} repair rounds", kTallyRounds), "divergent",
                     pinmine_status());
}

}  // namespace

// Returns nullopt when the classifier recognizes no source in the text.
std::optional<std::string> refetch_slug(std::string_view suggested_source) {
  // Blanks around the name: a bare "mfr" is a word of its own, as the
  // classifier's words expect it in a sentence.
  auto step = source_named_in(fmt::format(" {} ", suggested_source));
  if (!step) return std::nullopt;
  return std::string(source_slug(*step));
}

Result<ValidationOutcome> validate_chip(ValidationTools& tools, const fs::path& chip_dir) {
  // A trailing slash leaves filename() empty, so the parent's name is used: "/lib/ABC/" gives
  // "ABC".
  fs::path name = chip_dir.filename();
  if (name.empty()) name = chip_dir.parent_path().filename();
  // The folder name becomes the MPN for everything that follows, so a chip_dir such as "." or ".."
  // is refused.
  if (name.empty() || name == "." || name == "..")
    return Error(fmt::format("chip dir has no basename: {}", chip_dir.string()));
  Loop loop(tools, chip_dir, name.string());
  return loop.run();
}

void print_outcome(Reporter& out, const ValidationOutcome& o) {
  using Kind = ValidationOutcome::Kind;
  // Each kind prints its headline and then only the fields that kind fills. Non-string variants
  // are printed as compact JSON.
  switch (o.kind) {
    case Kind::Golden:
      out.ok("{} → GOLDEN (every source agrees)", o.mpn);
      return;
    case Kind::GoldenWithVariants:
      // Any count other than 1 takes the plural, so zero prints "0 variants".
      out.ok("{} → GOLDEN_WITH_VARIANTS ({} variant{})", o.mpn, o.variants.size(), o.variants.size() == 1 ? "" : "s");
      for (const Json& v : o.variants) out.line("    variant: {}", v.is_string() ? v.get<std::string>() : to_compact_json(v));
      if (o.pinmine_preferred) out.line("    note: symbol_source = pinmine-preferred (UL bundle had stub pin names)");
      return;
    case Kind::NeedsHuman:
      out.warn("{} → NEEDS_HUMAN", o.mpn);
      out.line("    reason: {}", o.reason);
      if (o.last_pinmine_status) out.line("    last pinmine status: {}", *o.last_pinmine_status);
      if (o.last_tally_status) out.line("    last tally status: {}", *o.last_tally_status);
      return;
    case Kind::PinmineUnrecoverable:
      // Written as plain text with an ERROR prefix, not through warn.
      out.text(fmt::format("ERROR: {} → PINMINE_UNRECOVERABLE\n", o.mpn));
      if (o.detail) out.line("    {}", *o.detail);
      return;
  }
}

}  // namespace pw
