#include "support/browser_bench.h"

#include <stdexcept>

#include "core/text.h"

namespace pw::test {

BrowserBench::BrowserBench(const std::vector<std::string>& planned, const std::string& surface)
    : dashboard(sb.dashboard_port()) {
  if (surface.empty()) sb.unset_env("PARTWELL_BROWSER");
  else sb.set_env("PARTWELL_BROWSER", surface);
  sb.set_env("PARTWELL_WAIT_SCALE", "0");
  sb.set_env("PARTWELL_WIKI_URL", wiki.base_url());
  sb.set_env("PARTWELL_CSE_URL", "https://cse.invalid/");
  sb.add_standin("ruvo-desktop");
  // Each planned MPN goes into the project batch, which is then activated; any failed step throws
  // with the command's stderr.
  if (!planned.empty()) {
    for (const auto& mpn : planned) {
      auto r = sb.run({"project", "add", "batch", mpn});
      if (r.exit_code != 0) throw std::runtime_error("planning failed: " + r.err);
    }
    auto r = sb.run({"project", "activate", "batch"});
    if (r.exit_code != 0) throw std::runtime_error("activating the plan failed: " + r.err);
  }
}

void BrowserBench::wiki_has_nothing_for(const std::string& mpn) {
  wiki.answer_json("/api/v1/discover?triggers=" + percent_encode(mpn), Json::array());
  // The search query is the MPN without dashes, so AMS1117-3.3 is looked up as AMS11173.3 before
  // encoding.
  wiki.answer_json("/api/v1/search?q=" + percent_encode(replace_all(mpn, "-", "")), {{"results", Json::array()}});
}

std::vector<Json> BrowserBench::desktop_calls(const std::string& command) const {
  std::vector<Json> found;
  for (const auto& call : sb.standin_calls("ruvo-desktop")) {
    for (std::size_t i = 0; i < call.size(); ++i) {
      if (call[i] != command) continue;
      // Only the first occurrence of the command word counts; the next argument is parsed without
      // throwing, so text that is not JSON gives a discarded value, and a command word at the end
      // gives null.
      found.push_back(i + 1 < call.size() ? Json::parse(call[i + 1], nullptr, false) : Json(nullptr));
      break;
    }
  }
  return found;
}

std::vector<std::pair<std::string, std::string>> BrowserBench::ledger(const std::string& mpn) const {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string text = sb.read(sb.chip_dir(mpn) / "info.json");
  if (text.empty()) return entries;
  Json info = Json::parse(text);
  for (const auto& e : info.value("fetched_via_chain", Json::array()))
    entries.emplace_back(e.value("source", ""), e.value("outcome", ""));
  return entries;
}

std::string BrowserBench::last_stage() const {
  std::string text = sb.read(sb.runtime() / "ruvo-partwell-last-heartbeat.json");
  if (text.empty()) return "";
  return Json::parse(text).value("stage", "");
}

// Nests inner as text, so {"a":1} becomes {"output":"{\"a\":1}"}.
std::string output_reply(const Json& inner) { return Json{{"output", inner.dump()}}.dump(); }

}  // namespace pw::test
