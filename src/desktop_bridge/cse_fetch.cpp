/*
 * Builds a script that runs the service's three download steps inside the scrape tab, and turns
 * the script's JSON answer into the zip's bytes. cse_fetch_zip points the tab at the base URL and
 * waits. It then evaluates the script up to kAttempts times, reloading the tab before each retry.
 * cse_script embeds the auth header, base URL, part number and manufacturer as JSON string
 * literals, so quotes or backslashes in them cannot break the script. Before an evaluation error
 * is returned, the encoded login in it is masked.
 */
#include "desktop_bridge/cse_fetch.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "core/environment.h"
#include "core/text.h"
#include "desktop_bridge/session_names.h"
#include "sourcing/web_domains.h"

namespace pw {

namespace {

using namespace std::chrono_literals;

// Total evaluations, the first one included; the final error message quotes this count.
constexpr int kAttempts = 4;

// JavaScript accepts a JSON string literal as a string literal, which is why every value is
// spliced into the script through this.
std::string js_string(const std::string& text) { return to_compact_json(Json(text)); }

std::string basic_auth(const CseRequest& request) {
  return "Basic " + base64_encode(request.username + ":" + request.password);
}

// The evaluated script carries the login; an error that quotes it must not.
Error without_login(const Error& error, const CseRequest& request) {
  // This must be built exactly as basic_auth builds it, because only this exact token text is
  // replaced by ***. Both the message and every cause are rewritten.
  const std::string token = base64_encode(request.username + ":" + request.password);
  auto clean = [&](const std::string& text) { return replace_all(text, token, "***"); };
  Error out(clean(error.message()));
  // Causes are attached again in the order error.causes() gives them, each on top of the cleaned
  // message.
  for (const auto& cause : error.causes()) out = out.caused_by(clean(cause));
  return out;
}

}  // namespace

std::string cse_base_url() {
  auto configured = env_text("PARTWELL_CSE_URL");
  std::string base = configured && !configured->empty() ? *configured
                                                        : fmt::format("https://ms.{}/", kComponentSearchEngineHost);
  // The script joins BASE to bare page names, so without the trailing slash the last path segment
  // would run into the page name.
  if (!base.ends_with('/')) base += '/';
  return base;
}

// Doubled braces are fmt escapes for literal JavaScript braces; only auth, base, mpn and mfr are
// substituted. Each request starts from the previous one's onload, and the promise resolves with
// either an err member or head/len/b64. The body is turned into a binary string in 8192-byte
// slices before btoa is applied.
std::string cse_script(const CseRequest& r) {
  return fmt::format(R"JS(new Promise(function (resolve) {{
  var AUTH = {auth}, BASE = {base}, MPN = {mpn}, MFR = {mfr};
  function done(value) {{ resolve(JSON.stringify(value)); }}
  function xhr(url, type, cb) {{
    var req = new XMLHttpRequest();
    req.open("GET", url, true);
    req.setRequestHeader("Authorization", AUTH);
    if (type) req.responseType = type;
    req.onload = function () {{ cb(req); }};
    req.onerror = function () {{ done({{err: "xhr"}}); }};
    req.send();
  }}
  xhr(BASE + "entry_u_newDesign.php?mna=" + encodeURIComponent(MFR) + "&mpn=" + encodeURIComponent(MPN) +
      "&pna=mouser&vrq=multi&fmt=zip&o3=0&lang=en-GB", "", function (r1) {{
    var m = /partID=(\d+)/.exec(r1.responseText || "");
    if (!m) {{ done({{err: "no-partID"}}); return; }}
    xhr(BASE + "preview_newDesign.php?o3=0&partID=" + encodeURIComponent(m[1]) + "&ev=0&fmt=zip&pna=Mouser", "",
        function (r2) {{
      var doc = new DOMParser().parseFromString(r2.responseText || "", "text/html");
      var form = doc.getElementById("zipForm");
      if (!form) {{ done({{err: "no-zipForm"}}); return; }}
      var pieces = [];
      form.querySelectorAll("input, select").forEach(function (el) {{
        var piece = encodeURIComponent(el.name || "") + "=" + encodeURIComponent(el.value || "");
        if (piece.length > 1) pieces.push(piece);
      }});
      xhr(BASE + "ga/model.php?" + pieces.join("&"), "arraybuffer", function (r3) {{
        var bytes = new Uint8Array(r3.response || new ArrayBuffer(0)), bin = "";
        for (var i = 0; i < bytes.length; i += 8192)
          bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        done({{head: Array.from(bytes.subarray(0, 4)), len: bytes.length, b64: btoa(bin)}});
      }});
    }});
  }});
}}))JS",
                     fmt::arg("auth", js_string(basic_auth(r))), fmt::arg("base", js_string(r.base_url)),
                     fmt::arg("mpn", js_string(r.mpn)), fmt::arg("mfr", js_string(r.manufacturer)));
}

Result<std::string> cse_fetch_zip(BrowserSession& session, const Pause& pause, const CseRequest& request) {
  // A failure to get the scrape tab, or to navigate it the first time, ends the fetch at once with
  // no retry.
  auto tab = session.scrape_tab();
  if (!tab) return tab.error();
  if (Status moved = session.navigate_tab(kMainSession, *tab, request.base_url); !moved) return moved.error();
  // The first evaluation waits 4000 ms; each retry waits only 3000 ms after its reload.
  pause(4000ms);
  const std::string script = cse_script(request);
  std::string last = "no attempt";
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1) {
      (void)session.navigate_tab(kMainSession, *tab, request.base_url);
      pause(3000ms);
    }
    // An evaluation that fails outright is returned at once instead of retried. Only an answer
    // that arrives but is not a zip uses up an attempt.
    auto result = session.scrape_eval(script);
    if (!result) return without_login(result.error(), request);
    // The script resolves to JSON text, so a string result is parsed and any other result is taken
    // as it is. Text that does not parse becomes null, which has neither head nor err.
    std::optional<Json> answer = result->is_string() ? parse_json(result->get<std::string>()) : *result;
    if (!answer) answer = Json(nullptr);
    const Json* head = json_member(*answer, "head");
    // Success needs head to equal the four bytes a zip file starts with. A head holding any other
    // bytes falls through to a retry.
    if (head && *head == Json::array({80, 75, 3, 4})) {
      const std::string* b64 = json_string(*answer, "b64");
      // A zip head with no b64 member is returned as an error at once, not retried.
      if (!b64) return Error("CSE: no zip body");
      return base64_decode(*b64);
    }
    const Json* err = json_member(*answer, "err");
    // Only the latest attempt's detail survives, for example head null, err "no-partID" when the
    // first request found no part id.
    last = fmt::format("head {}, err {}", head ? to_compact_json(*head) : "null", err ? to_compact_json(*err) : "null");
  }
  return Error(fmt::format("CSE returned non-zip after {} attempts ({})", kAttempts, last));
}

}  // namespace pw
