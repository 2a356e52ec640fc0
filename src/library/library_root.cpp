/*
 * Decides where the library lives and which names may become chip folders. mpn_problem holds the
 * naming rules; is_valid_mpn, check_mpn and chip_dir all build on it, and chip_dir refuses a bad
 * name by throwing. check_chip_dir_inside_library follows a chip folder's links by hand and uses
 * lies_below to require that the folder still ends up under the parent it is named in.
 */
#include "library/library_root.h"

#include <stdexcept>

#include <fmt/format.h>

#include "core/build_config.h"
#include "core/environment.h"
#include "core/text.h"

namespace pw {

fs::path resolve_library_root(const LibraryRootInputs& inputs) {
  // The environment value wins without any check, even when it is empty or does not exist.
  if (inputs.partwell_lib) return fs::path(*inputs.partwell_lib);
  std::error_code ec;
  // An error from exists counts as absent, so the search falls through to the executable.
  if (!inputs.fixed_root.empty() && fs::exists(inputs.fixed_root, ec)) return inputs.fixed_root;
  fs::path dir = ".";
  // A bare program name such as "partwell" has an empty parent, so "." is kept and the result is
  // "./library".
  if (inputs.executable && inputs.executable->has_parent_path() && !inputs.executable->parent_path().empty())
    dir = inputs.executable->parent_path();
  return dir / "library";
}

fs::path library_root() {
  return resolve_library_root({env_raw("PARTWELL_LIB"), PARTWELL_FIXED_LIBRARY_ROOT, self_executable_path()});
}

fs::path incoming_dir(const fs::path& root) {
  // An empty root or a filesystem root has no usable parent; for example "/srv/lib" gives
  // "/srv/incoming".
  if (root.empty() || root == root.root_path()) return "/tmp";
  return root.parent_path() / "incoming";
}

std::optional<std::string> mpn_problem(std::string_view mpn) {
  if (mpn.empty()) return "an MPN cannot be empty";
  if (mpn == ".") return "\".\" names the library itself";
  // The checks run in a fixed order, and the reason reported is the first one that applies; "a/.."
  // is reported for its "/" rather than its "..".
  if (mpn.find('/') != std::string_view::npos) return "it contains \"/\"";
  if (mpn.find("..") != std::string_view::npos) return "it contains \"..\"";
  for (unsigned char c : mpn)
    if (c < 0x20 || c == 0x7F) return "it contains a control character";
  // No part number uses these, and each one changes what a shell does with a
  // command line that holds it (printed commands are quoted too).
  if (auto at = mpn.find_first_of("$`;|&<>'\"\\"); at != std::string_view::npos)
    return fmt::format("it contains \"{}\"", mpn[at]);
  // These run after the control-character check: a name that trim empties is blank, and one that
  // trim shortens has a leading or trailing blank.
  if (trim(mpn).empty()) return "it is blank";
  if (trim(mpn).size() != mpn.size()) return "it starts or ends with a blank";
  if (mpn.front() == '-') return "it starts with \"-\"";
  if (!is_valid_utf8(mpn)) return "it is not valid UTF-8";
  // The length check counts bytes and comes last, so a 300-byte name with a "/" is reported for
  // the "/".
  if (mpn.size() > kMaxMpnBytes) return fmt::format("it is longer than {} bytes", kMaxMpnBytes);
  return std::nullopt;
}

bool is_valid_mpn(std::string_view mpn) { return !mpn_problem(mpn); }

Status check_mpn(std::string_view mpn) {
  auto problem = mpn_problem(mpn);
  if (!problem) return success();
  std::string shown;
  // At most kMaxMpnBytes + 1 bytes are shown, with control bytes escaped, so a tab prints as \x09.
  // A 500-byte MPN prints 201 bytes followed by "…".
  for (unsigned char c : mpn.substr(0, kMaxMpnBytes + 1)) {
    if (c < 0x20 || c == 0x7F)
      shown += fmt::format("\\x{:02x}", c);
    else
      shown.push_back(static_cast<char>(c));
  }
  if (mpn.size() > kMaxMpnBytes + 1) shown += "…";
  return Error(fmt::format("invalid MPN \"{}\": {}", shown, *problem));
}

fs::path chip_dir(const fs::path& root, const std::string& mpn) {
  // Throwing keeps an unchecked name such as "../x" from ever being joined into a path.
  if (auto refused = check_mpn(mpn); !refused) throw std::invalid_argument(refused.error().message());
  return root / mpn;
}
fs::path chip_dir(const std::string& mpn) { return chip_dir(library_root(), mpn); }

bool lies_below(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  // Compares component by component. inner must match every component of outer and then have at
  // least one more: "/lib" against "/lib/a" is true, while "/lib" against "/lib" and "/lib"
  // against "/library" are false.
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return i != inner.end();
}

Status check_chip_dir_inside_library(const fs::path& chip_dir) {
  std::error_code ec;
  fs::path absolute = fs::absolute(chip_dir, ec);
  if (ec) return Error(fmt::format("cannot resolve the chip folder {}", chip_dir.string())).caused_by(ec.message());
  // The library is the folder's parent, canonicalised so that it compares like for like with the
  // resolved target.
  fs::path root = fs::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return Error(fmt::format("cannot resolve the library {}", absolute.parent_path().string())).caused_by(ec.message());
  // Only a folder that exists or a link (dangling too) can lead elsewhere.
  if (!fs::exists(fs::symlink_status(absolute, ec))) return success();
  // Links are followed by hand first: a dangling one would otherwise resolve
  // to its own name, while a write through it creates its target.
  fs::path at = absolute;
  // Follows at most 40 links, taking a relative target from the link's own folder; a read error
  // stops the walk at the last path reached. For example, lib/ABC pointing to ../elsewhere/ABC
  // becomes lib/../elsewhere/ABC, which canonicalises outside lib and is refused.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
    fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  fs::path real = fs::weakly_canonical(at, ec);
  if (ec) return Error(fmt::format("cannot resolve the chip folder {}", chip_dir.string())).caused_by(ec.message());
  if (lies_below(root, real)) return success();
  return Error(fmt::format("the chip folder {} leads outside the library (to {}), so nothing is written through it",
                           chip_dir.string(), real.string()))
      .caused_by("a chip folder must be a folder inside the library — replace the link by the folder it points to");
}

}  // namespace pw
