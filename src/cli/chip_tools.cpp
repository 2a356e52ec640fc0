/*
 * Builds the real tool bundles that the thumbnail, validation, extraction and enrichment code is
 * handed: process runners wrapped with the built-in fallback, this program's path, the clock and a
 * heartbeat callback per MPN. Each entry point assembles its bundle fresh on every call and passes
 * the library root, so nothing is kept between calls. Thumbnail renders get a runner bounded by
 * the renderer time limit, while validation and extraction get the terminal runner so the
 * children's progress shows.
 */
#include "cli/chip_tools.h"

#include "cli/command_heartbeat.h"
#include "core/clock.h"
#include "core/environment.h"
#include "enrich/enrichment.h"
#include "validate/datasheet_extraction.h"
#include "library/library_root.h"
#include "tools/builtin_fallback.h"

namespace pw::cli {

namespace {

// The extractor, the cross-checker and the refetch child print progress to
// this terminal; a missing renderer or cross-checker is answered by the
// program's own built-in.
ProcessRunner sibling_tool_runner() {
  return tools::with_builtin_fallback(terminal_process_runner(), tools::fallback_inputs_from_environment());
}

}  // namespace

ThumbnailTools system_thumbnail_tools() {
  return {tools::with_builtin_fallback(
      system_process_runner(std::chrono::duration_cast<std::chrono::milliseconds>(kRendererTimeLimit)),
      tools::fallback_inputs_from_environment())};
}

std::string self_program() {
  auto self = self_executable_path();
  return self ? self->string() : "ruvo-partwell";
}

std::function<void(const std::string& stage)> heartbeat_for(CommandContext& ctx, const std::string& mpn) {
  // ctx is captured by reference, so the callback must not outlive the CommandContext; mpn is
  // copied, so the caller's string may go away first.
  return [&ctx, mpn](const std::string& stage) { (void)send_heartbeat(ctx, mpn, stage); };
}

Result<ValidationOutcome> run_validation(CommandContext& ctx, const std::filesystem::path& chip_dir) {
  ValidationTools tools{ctx.out, ctx.err, sibling_tool_runner(), self_program(), unix_now_seconds()};
  auto outcome = validate_chip(tools, chip_dir);
  // Only a successful outcome is printed here; an error is returned for the caller to report.
  if (outcome) print_outcome(ctx.out, *outcome);
  return outcome;
}

void refresh_thumbnails(CommandContext& ctx, const std::string& mpn, bool force) {
  refresh_thumbnails_with_report(system_thumbnail_tools(), library_root(), mpn, ctx.out, heartbeat_for(ctx, mpn),
                                 force);
}

Status extract_pinmine(CommandContext& ctx, const std::string& mpn) {
  ExtractionTools tools{ctx.out, sibling_tool_runner(), system_thumbnail_tools(), heartbeat_for(ctx, mpn)};
  return extract_from_datasheet(tools, library_root(), mpn);
}

namespace {

// The first `count` characters (not bytes) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  // A character starts at every byte that is not a UTF-8 continuation byte (10xxxxxx), and the
  // inner loop skips the continuation bytes after it, so the cut never splits a sequence. For "é"
  // (bytes C3 A9) with count 1, end becomes 1, then A9 is skipped to give 2, and both bytes are
  // kept. A count of 0 gives an empty string, and a count past the end gives the whole text.
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

// A failure is printed as a "skipped" line and never returned. The description line appears only
// when this run set it (description_set), trimmed to 70 characters.
void quiet_enrich(CommandContext& ctx, const std::string& mpn) {
  heartbeat_for(ctx, mpn)("enriching from ruvo-parts-search");
  auto enriched = enrich_chip(system_process_runner(), library_root(), mpn, unix_now_seconds());
  if (!enriched) {
    ctx.out.line("  enrich: skipped ({})", enriched.error().message());
    return;
  }
  for (const auto& [file, copy] : enriched->kept_aside) ctx.err << kept_copy_note(file, copy) << "\n";
  if (enriched->description_set && enriched->description)
    ctx.out.line("  enrich: description set — {}", first_characters(*enriched->description, 70));
  if (enriched->stock_written) ctx.out.line("  enrich: stock.json written (stock + pricing + lifecycle)");
}

}  // namespace pw::cli
