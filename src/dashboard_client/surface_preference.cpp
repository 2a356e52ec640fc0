/*
 * Stores and reads the dashboard surface preference as {"surface": word} in the configuration
 * directory. Reading tolerates anything: every failure or unknown word leaves pup, and the parser
 * accepts either case, surrounding blanks and the alias.
 */
#include "dashboard_client/surface_preference.h"

#include "core/environment.h"
#include "core/file_io.h"
#include "core/json_text.h"
#include "core/text.h"

namespace pw {

const char* surface_word(DashboardSurface surface) { return surface == DashboardSurface::Webview ? "webview" : "pup"; }

std::optional<DashboardSurface> parse_surface_word(std::string_view word) {
  // " WebView " becomes "webview" and parses as Webview.
  std::string w = ascii_lower(trim(word));
  if (w == "pup") return DashboardSurface::Pup;
  if (w == "webview" || w == "vantio") return DashboardSurface::Webview;
  return std::nullopt;
}

Result<std::filesystem::path> surface_file() {
  auto dir = config_dir();
  if (!dir) return dir.error();
  return *dir / "dashboard.json";
}

bool surface_file_says_webview(const std::filesystem::path& file) {
  auto config = read_json_value(file);
  if (!config) return false;
  const std::string* surface = json_string(*config, "surface");
  if (!surface) return false;
  // A stored "Vantio" also counts as the webview, since reading goes through the same parser.
  return parse_surface_word(*surface) == DashboardSurface::Webview;
}

bool surface_is_webview() {
  auto file = surface_file();
  return file && surface_file_says_webview(*file);
}

Result<std::filesystem::path> store_surface(DashboardSurface surface) {
  auto file = surface_file();
  if (!file) return file.error();
  // The directory is created first; the file is then written whole, so any other keys in it are
  // dropped.
  if (auto made = make_directories(file->parent_path()); !made) return made.error();
  OrderedJson config;
  config["surface"] = surface_word(surface);
  if (auto written = write_json_file(*file, config); !written) return written.error();
  return *file;
}

}  // namespace pw
