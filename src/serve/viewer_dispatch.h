// Opening a chip's artefacts in the interactive viewers (the dashboard's
// POST /api/open). The viewers are local servers of the sibling tools and a
// PDF viewer under node: the dispatch makes sure the right one runs, loads
// the chip's file into it and answers the address the user's browser reaches
// it under, falling back to the plain file or thumbnail when a viewer cannot
// be used. It also says whether the desktop application is connected, so the
// page can tell where the viewer opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/machine.h"
#include "core/reporter.h"
#include "dashboard_client/public_url.h"
#include "serve/activity_slot.h"

namespace pw {

inline constexpr std::uint16_t kSymbolViewerPort = 8781;
inline constexpr std::uint16_t kFootprintViewerPort = 8783;
inline constexpr std::uint16_t kLibraryViewerPort = 8784;
inline constexpr std::uint16_t kStepViewerPort = 8857;
inline constexpr std::uint16_t kPdfViewerPort = 8985;

// The request's fields as the router read them (missing = empty, trimmed).
struct OpenRequest {
  std::string mpn;
  std::string kind;
  std::string source;
};

// Everything the dispatch does to the machine, so tests can play it.
struct ViewerHost {
  // Programs waited for (curl, ruvo-lbr generate, timeout ruvo-desktop
  // status), viewer servers and partloom started, the pause between start-up
  // probes, the clock.
  Machine machine;
  ProxyEnvironment proxy;
  std::uint16_t dashboard_port = 0;  // the port whose public address is the dashboard base
  std::filesystem::path temp_dir;    // where load files are written

  // On `machine`, with this process's environment, the dashboard port of
  // runtime_settings and $TMPDIR.
  static ViewerHost system(Machine machine);
};

class ViewerDispatch {
 public:
  // `out` is the server's standard output, for the WARN lines of fallbacks.
  ViewerDispatch(ViewerHost host, Reporter& out);

  // The whole answer of POST /api/open under `library_root`. Safe to call
  // from several request threads at once.
  HttpAnswer open(const OpenRequest& request, const std::filesystem::path& library_root);

  // Whether a desktop is connected, asked at most once per 15 seconds.
  bool desktop_bridge();

 private:
  struct Chip;

  HttpAnswer open_kind(const OpenRequest& request, const Chip& chip);
  HttpAnswer opened(const std::string& url);
  std::string viewer_url(std::uint16_t port, const Chip& chip) const;

  bool answers(std::uint16_t port) const;
  void wait_until_up(std::uint16_t port) const;
  void ensure_viewer(std::uint16_t port, const std::vector<std::string>& start) const;
  void ensure_step_viewer(const std::filesystem::path& library_root) const;
  bool load(const std::string& url, const std::string& header, const std::string& body, unsigned limit_seconds) const;

  ViewerHost host_;
  Reporter& out_;

  std::mutex status_mutex_;
  std::optional<bool> status_;
  std::uint64_t status_taken_ms_ = 0;
};

}  // namespace pw
