/*
 * Classifies import candidates by extension and tests their first bytes against that kind.
 * file_kind_for maps a lowercased extension to a FileKind. check_content skips kinds whose check
 * is None and otherwise runs check_head. check_head reads 64 bytes, refuses HTML for every checked
 * kind, then applies the kind's own test. KiCad files, STEP models and PDFs also get a size,
 * readability or page-count check. Any refusal is rewrapped as a "magic-byte check failed" error
 * with the inner message as its cause.
 */
#include "import/content_check.h"

#include <fmt/format.h>

#include "builtin/render/step_precheck.h"
#include "core/file_io.h"
#include "core/input_limits.h"
#include "core/text.h"
#include "import/pdf_probe.h"
#include "kicad/sexpr.h"

namespace pw {

std::optional<std::string> extension_of(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  // rfind takes the last dot: "part.step.zip" yields "zip". "name." yields an empty extension,
  // which file_kind_for matches to nothing.
  auto dot = name.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<FileKind> file_kind_for(const std::filesystem::path& file) {
  auto ext = extension_of(file);
  if (!ext) return std::nullopt;
  // Lowercasing makes "PART.STP" a step file. The destination extension is canonical, so ".stp"
  // files are stored as "step" and ".schlib" as "SchLib".
  std::string e = ascii_lower(*ext);
  // A zip has no destination extension and check None, so check_content passes it at once. The
  // importer extracts it rather than copying it.
  if (e == "zip") return FileKind{"", ContentCheck::None, true};
  if (e == "kicad_sym") return FileKind{"kicad_sym", ContentCheck::KicadSymbol, false};
  if (e == "kicad_mod") return FileKind{"kicad_mod", ContentCheck::KicadFootprint, false};
  if (e == "step" || e == "stp") return FileKind{"step", ContentCheck::Step, false};
  if (e == "pdf") return FileKind{"pdf", ContentCheck::Pdf, false};
  // HtmlOnly gets only the HTML test in check_head; its case in the switch does nothing more.
  if (e == "wrl") return FileKind{"wrl", ContentCheck::HtmlOnly, false};
  // Kinds with check None are never read, so even an HTML page saved under one of these names
  // passes.
  if (e == "lbr") return FileKind{"lbr", ContentCheck::None, false};
  if (e == "schlib") return FileKind{"SchLib", ContentCheck::None, false};
  if (e == "pcblib") return FileKind{"PcbLib", ContentCheck::None, false};
  if (e == "intlib") return FileKind{"IntLib", ContentCheck::None, false};
  if (e == "libpkg") return FileKind{"LibPkg", ContentCheck::None, false};
  return std::nullopt;
}

bool looks_like_html(std::string_view head) {
  // Only the first 32 bytes, lowercased, are examined. The two prefix tests match at byte 0 only,
  // while "<head>" may appear anywhere in those 32 bytes.
  std::string start = ascii_lower(head.substr(0, 32));
  return (start.size() > 13 && start.rfind("<!doctype html", 0) == 0) || start.rfind("<html", 0) == 0 ||
         contains(start, "<head>");
}

// "%PDF" alone is not enough: the header names a version ("%PDF-1.7"), and a
// shorter file cannot hold a document at all.
bool looks_like_pdf(std::string_view head) { return head.size() >= 5 && head.starts_with("%PDF-"); }

// The marker may sit anywhere in the head. check_head passes only 64 bytes, so it must appear
// within the first 64.
bool looks_like_step(std::string_view head) { return contains(head, "ISO-10303"); }

namespace {

Status check_head(const std::filesystem::path& file, ContentCheck check, const ProcessRunner& run) {
  auto head = read_file_head(file, 64);
  if (!head) {
    // On a failed head read, a full read is tried only to obtain a more precise error. If that
    // read unexpectedly succeeds, a generic message is used.
    auto opened = read_file_or_error(file);
    return opened ? Error("could not read the file") : opened.error();
  }
  if (looks_like_html(*head)) {
    // value_or covers a name without an extension; the message then shows an empty kind.
    std::string ext = ascii_lower(extension_of(file).value_or(""));
    return Error(fmt::format("file looks like HTML (probably a CDN denial / 404 page), not a {}: {}", ext,
                             file.string()));
  }
  switch (check) {
    case ContentCheck::KicadSymbol:
      if (!contains(*head, "kicad_symbol_lib"))
        return Error(fmt::format("not a real KiCad symbol library: {}", file.string()));
      if (Status within = kicad::check_kicad_file_size(file, InputLimits::from_environment()); !within) return within;
      break;
    case ContentCheck::KicadFootprint:
      // Either word anywhere in the first 64 bytes is accepted.
      if (!contains(*head, "footprint") && !contains(*head, "module"))
        return Error(fmt::format("not a real KiCad footprint: {}", file.string()));
      if (Status within = kicad::check_kicad_file_size(file, InputLimits::from_environment()); !within) return within;
      break;
    case ContentCheck::Step:
      if (!looks_like_step(*head))
        return Error(fmt::format("not a real STEP (missing ISO-10303-21 header): {}", file.string()));
      // What the geometry kernel would choke on is refused before it is filed.
      if (Status readable = render::check_step_file(file, InputLimits::from_environment()); !readable)
        return readable.error().context(fmt::format("not a STEP model this program reads: {}", file.string()));
      break;
    case ContentCheck::Pdf: {
      if (!looks_like_pdf(*head))
        return Error(fmt::format("not a real PDF (missing %PDF magic): {}", file.string()));
      auto pages = pdf_page_count(file, run);
      // Only a count of exactly 1 or 2 is refused here; any other value, 0 included, lets the file
      // through.
      if (pages == 1 || pages == 2)
        return Error(fmt::format(
            "PDF has only {} page(s) — not a real datasheet (likely a CDN cover/denial/selection page). A genuine "
            "chip datasheet is many pages with a pinout. Refusing the import: {}",
            pages, file.string()));
      break;
    }
    // None never reaches here through check_content.
    case ContentCheck::None:
    case ContentCheck::HtmlOnly:
      break;
  }
  return success();
}

}  // namespace

Status check_content(const std::filesystem::path& file, const FileKind& kind, const ProcessRunner& run) {
  if (kind.check == ContentCheck::None) return success();
  Status checked = check_head(file, kind.check, run);
  // caused_by keeps the specific reason, such as the page count, beneath the generic heading.
  if (!checked) return Error(fmt::format("magic-byte check failed for {}", file.string())).caused_by(checked.error().message());
  return success();
}

}  // namespace pw
