#include "library/library_root.h"

#include <stdexcept>

#include <fmt/format.h>

#include "core/build_config.h"
#include "core/environment.h"
#include "core/text.h"

namespace pw {

fs::path resolve_library_root(const LibraryRootInputs& inputs) {
  if (inputs.partwell_lib) return fs::path(*inputs.partwell_lib);
  std::error_code ec;
  if (!inputs.fixed_root.empty() && fs::exists(inputs.fixed_root, ec)) return inputs.fixed_root;
  fs::path dir = ".";
  if (inputs.executable && inputs.executable->has_parent_path() && !inputs.executable->parent_path().empty())
    dir = inputs.executable->parent_path();
  return dir / "library";
}

fs::path library_root() {
  return resolve_library_root({env_raw("PARTWELL_LIB"), PARTWELL_FIXED_LIBRARY_ROOT, self_executable_path()});
}

fs::path incoming_dir(const fs::path& root) {
  if (root.empty() || root == root.root_path()) return "/tmp";
  return root.parent_path() / "incoming";
}

std::optional<std::string> mpn_problem(std::string_view mpn) {
  if (mpn.empty()) return "an MPN cannot be empty";
  if (mpn == ".") return "\".\" names the library itself";
  if (mpn.find('/') != std::string_view::npos) return "it contains \"/\"";
  if (mpn.find("..") != std::string_view::npos) return "it contains \"..\"";
  for (unsigned char c : mpn)
    if (c < 0x20 || c == 0x7F) return "it contains a control character";
  // No part number uses these, and each one changes what a shell does with a
  // command line that holds it (printed commands are quoted too).
  if (auto at = mpn.find_first_of("$`;|&<>'\"\\"); at != std::string_view::npos)
    return fmt::format("it contains \"{}\"", mpn[at]);
  if (trim(mpn).empty()) return "it is blank";
  if (trim(mpn).size() != mpn.size()) return "it starts or ends with a blank";
  if (mpn.front() == '-') return "it starts with \"-\"";
  if (!is_valid_utf8(mpn)) return "it is not valid UTF-8";
  if (mpn.size() > kMaxMpnBytes) return fmt::format("it is longer than {} bytes", kMaxMpnBytes);
  return std::nullopt;
}

bool is_valid_mpn(std::string_view mpn) { return !mpn_problem(mpn); }

Status check_mpn(std::string_view mpn) {
  auto problem = mpn_problem(mpn);
  if (!problem) return success();
  std::string shown;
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
  if (auto refused = check_mpn(mpn); !refused) throw std::invalid_argument(refused.error().message());
  return root / mpn;
}
fs::path chip_dir(const std::string& mpn) { return chip_dir(library_root(), mpn); }

}  // namespace pw
