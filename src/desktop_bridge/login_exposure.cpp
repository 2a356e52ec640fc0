/*
 * Decides whether a vault login may be written into a URL given to a bridge backend, and prints a
 * one-time warning when the login is exposed. Every backend kind except Local counts as exposing
 * its arguments, and both url_for_backend and the warning rest on that one test.
 */
#include "desktop_bridge/login_exposure.h"

#include "core/environment.h"
#include "core/file_io.h"
#include "core/text.h"

namespace pw {

bool arguments_seen_by_local_users(const BridgeBackend& backend) {
  return backend.kind != BridgeBackend::Kind::Local;
}

bool logins_kept_out_of_urls(const std::optional<std::string>& setting) {
  // Whitespace around the value is trimmed, so " 0" keeps logins out. Unset, empty or any other
  // value leaves them in.
  return setting && trim(*setting) == "0";
}

const std::string& url_for_backend(const std::string& url, const std::string& with_login,
                                   const BridgeBackend& backend, bool keep_out) {
  // Returns a reference to one of the two arguments, so the caller's strings must outlive the
  // result.
  return keep_out && arguments_seen_by_local_users(backend) ? url : with_login;
}

void warn_once_about_seen_login(Reporter& out, const BridgeBackend& backend, const std::filesystem::path& marker) {
  if (!arguments_seen_by_local_users(backend) || path_exists(marker)) return;
  out.warn(
      "a vault login rides in the URL handed to {}, as a process argument that other users of this machine can "
      "read while it runs; set PARTWELL_DESKTOP_URL_LOGINS=0 to keep logins out of URLs (the site then asks you to "
      "sign in). This warning is shown once.",
      backend.name());
  // The marker is written only after the warning has been printed. If its folder cannot be made or
  // the write fails, the warning shows again on the next run.
  if (make_directories(marker.parent_path())) (void)write_file_atomic(marker, "shown\n", 0600);
}

std::optional<std::filesystem::path> login_warning_marker() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "desktop-login-warning-shown";
}

}  // namespace pw
