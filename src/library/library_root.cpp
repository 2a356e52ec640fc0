#include "library/library_root.h"

#include "core/build_config.h"
#include "core/environment.h"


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

fs::path chip_dir(const fs::path& root, const std::string& mpn) { return root / mpn; }
fs::path chip_dir(const std::string& mpn) { return chip_dir(library_root(), mpn); }

fs::path incoming_dir(const fs::path& root) {
  if (root.empty() || root == root.root_path()) return "/tmp";
  return root.parent_path() / "incoming";
}

bool is_valid_mpn(std::string_view mpn) {
  return !mpn.empty() && mpn.find('/') == std::string_view::npos && mpn.find("..") == std::string_view::npos;
}

}  // namespace pw
