/*
 * Runs a small HTTP server on a loopback port with fixed routes for the real-browser tests to
 * visit. The constructor first builds the PDF and zip fixtures, then registers handlers that serve
 * them or count login attempts. It then binds a free port, starts listening on a background thread
 * and waits until the server reports running, so url() is usable as soon as construction returns.
 * The counters are atomic because the handlers run on server threads while the test reads them.
 * The destructor stops the server, which ends the listening thread, and then joins it.
 */
#include "chromium/vendor_site.h"

#include <chrono>

#include "core/base64.h"
#include "support/fixture_files.h"

namespace pw::test {

VendorSite::VendorSite() {
  pdf_ = make_pdf(2, std::string("ABC123 datasheet"));
  zip_ = make_zip({{"ABC123.kicad_sym", kicad_sym_text("ABC123")}, {"ABC123.kicad_mod", kicad_mod_text("ABC123")}});

  server_.Get("/product/ABC123", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<!doctype html><html><head><title>ABC123 product page</title></head><body>
<h1>ABC123</h1>
<a id="datasheet" href="/docs/ABC123.pdf">Datasheet (PDF)</a>
<a id="denied" href="/docs/denied.pdf">Old datasheet</a>
<button id="cad" onclick="location.href='/bundle/ABC123.zip'">Download CAD bundle</button>
</body></html>)",
                    "text/html");
  });
  server_.Get("/docs/ABC123.pdf",
              [this](const httplib::Request&, httplib::Response& res) { res.set_content(pdf_, "application/pdf"); });
  server_.Get("/docs/denied.pdf", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(html_denial_page(), "text/html");
  });
  server_.Get("/bundle/ABC123.zip", [this](const httplib::Request&, httplib::Response& res) {
    // The attachment file name ul_ABC123.zip is the name the download test expects to land.
    res.set_header("Content-Disposition", "attachment; filename=\"ul_ABC123.zip\"");
    res.set_content(zip_, "application/zip");
  });
  server_.Get("/private/page", [this](const httplib::Request& req, httplib::Response& res) {
    std::string expected = "Basic " + base64_encode(std::string(kUser) + ":" + kPassword);
    // Only requests that carry an Authorization header are counted, so the browser's first bare
    // request that draws the challenge adds nothing.
    if (req.has_header("Authorization")) ++auth_attempts_;
    if (req.get_header_value("Authorization") != expected) {
      res.status = 401;
      // The 401 together with WWW-Authenticate is what makes the browser offer a login; a wrong
      // login gets the same reply again.
      res.set_header("WWW-Authenticate", "Basic realm=\"vendor\"");
      res.set_content("<title>denied</title>", "text/html");
      return;
    }
    res.set_content("<!doctype html><title>secret area</title><p>signed in</p>", "text/html");
  });
  server_.Get("/cookie/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "vendor_session=abc42; Path=/");
    res.set_content("<title>cookie set</title>", "text/html");
  });
  server_.Get("/cookie/echo", [](const httplib::Request& req, httplib::Response& res) {
    // Echoes the request's Cookie header as plain text; with no cookie the body is empty.
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  server_.Get("/missing.pdf", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  // An imitation of the component search engine's three steps: the entry
  // page names a part id, the preview page carries the zip form, the model
  // endpoint sends the bundle. Each step wants the vault's basic login.
  auto signed_in = [this](const httplib::Request& req, httplib::Response& res) {
    // Only the exact Basic header for kUser and kPassword passes. Any other request is counted in
    // cse_refusals_ and gets a 401 without a WWW-Authenticate header.
    if (req.get_header_value("Authorization") == "Basic " + base64_encode(std::string(kUser) + ":" + kPassword))
      return true;
    ++cse_refusals_;
    res.status = 401;
    res.set_content("login required", "text/plain");
    return false;
  };
  server_.Get("/cse/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>parts search</title>", "text/html");
  });
  server_.Get("/cse/entry_u_newDesign.php", [signed_in](const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    // Only the mpn kMpn leads on to the preview link with partID 4242; any other mpn gets a page
    // with no link.
    if (req.get_param_value("mpn") != kMpn) {
      res.set_content("<p>no such part</p>", "text/html");
      return;
    }
    res.set_content("<a href=\"preview_newDesign.php?partID=4242\">preview</a>", "text/html");
  });
  server_.Get("/cse/preview_newDesign.php", [signed_in](const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    // The form echoes the partID it was given, so the model endpoint below can check that it came
    // from the preview step.
    res.set_content("<form id=\"zipForm\"><input name=\"partID\" value=\"" + req.get_param_value("partID") +
                        "\"><select name=\"fmt\"><option value=\"kicad\" selected>KiCad</option></select></form>",
                    "text/html");
  });
  server_.Get("/cse/ga/model.php", [this, signed_in](const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    // Only partID 4242 with fmt kicad gets the zip; any other form gets a 400.
    if (req.get_param_value("partID") != "4242" || req.get_param_value("fmt") != "kicad") {
      res.status = 400;
      res.set_content("bad form", "text/plain");
      return;
    }
    res.set_content(zip_, "application/zip");
  });
  // Binding before the thread starts means port_, and so url(), is known without waiting for the
  // listener.
  port_ = static_cast<unsigned short>(server_.bind_to_any_port("127.0.0.1"));
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VendorSite::~VendorSite() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string VendorSite::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace pw::test
