// URLs built to fool a reader: each is put to every question the program
// asks of a URL (whose vault login it gets, which site a file came from, how
// it is logged, which tab already shows its site, whether the dashboard
// takes it as the Origin of a request), and every answer must be the one
// the browser acts on.
#include "core/url.h"

#include <gtest/gtest.h>

#include "creds/url_credentials.h"
#include "inventory/file_source_label.h"
#include "serve/request_origin.h"

namespace pw::test {
namespace {

struct Case {
  const char* url;
  const char* host;       // the host the browser goes to ("" when it goes nowhere)
  const char* userinfo;   // the login it carries, as written
  const char* origin;     // the site a tab showing it is on
  const char* shown;      // the URL as logged
  const char* site;       // the site a file fetched from it is labelled with
  bool dashboard_origin;  // taken as the Origin of a request to the dashboard on 8786
};

const Case kCases[] = {
    // A browser reads "\" as "/": the host ends before it, and the "@" after
    // it is in the path, not a login for b.com.
    {"http://a.com\\@b.com/", "a.com", "", "http://a.com", "http://a.com\\@b.com/", "a.com", false},
    {"https:\\\\a.com\\x", "a.com", "", "https://a.com", "https:\\\\a.com\\x", "a.com", false},
    {"http://[::1]:8786/", "[::1]", "", "http://[::1]:8786", "http://[::1]:8786/", "[::1]", true},
    {"http://[::1/", "", "", "", "http://[::1/", "", false},
    // The login ends at the last "@" of the authority; its first ":" splits
    // user from password.
    {"https://us@er:pa:ss@Parts.Example.com:8443/x", "parts.example.com", "us@er:pa:ss",
     "https://parts.example.com:8443", "https://Parts.Example.com:8443/x", "parts.example.com", false},
    {"http://localhost:8786@evil.example/", "evil.example", "localhost:8786", "http://evil.example",
     "http://evil.example/", "evil.example", false},
    {"http://evil.example#@localhost:8786/", "evil.example", "", "http://evil.example",
     "http://evil.example#@localhost:8786/", "evil.example", false},
    // Tabs and line breaks inside a URL are dropped before it is read.
    {"http://localhost:8786\n@evil.example", "evil.example", "localhost:8786", "http://evil.example",
     "http://evil.example", "evil.example", false},
    {"HTTPS://WWW.Example.COM./p", "www.example.com", "", "https://www.example.com", "HTTPS://WWW.Example.COM./p",
     "example.com", false},
    {"http://LOCALHOST.:8786", "localhost", "", "http://localhost:8786", "http://LOCALHOST.:8786", "localhost", true},
    {"http://localhost:8786", "localhost", "", "http://localhost:8786", "http://localhost:8786", "localhost", true},
    {"https://localhost:443/", "localhost", "", "https://localhost", "https://localhost:443/", "localhost", false},
    {"http://ev%69l.example/", "evil.example", "", "http://evil.example", "http://ev%69l.example/", "evil.example",
     false},
    {"http://a.example:99999/", "", "", "", "http://a.example:99999/", "", false},
    {"http://a.example:8o/", "", "", "", "http://a.example:8o/", "", false},
    {"javascript:alert(1)//localhost:8786", "", "", "", "javascript:alert(1)//localhost:8786", "", false},
    {"mailto:someone@example.com", "", "", "", "mailto:someone@example.com", "", false},
};

TEST(Url, TrickyUrlsGetTheBrowsersAnswerFromEveryReader) {
  const RequestOrigin dashboard(8786, "", {});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto url = parse_url(c.url);
    EXPECT_EQ(url ? url->host : "", c.host);
    EXPECT_EQ(url ? url->userinfo : "", c.userinfo);
    EXPECT_EQ(url ? url->origin() : "", c.origin);
    // The vault, the log and the source labels.
    EXPECT_EQ(url_host(c.url), c.host);
    EXPECT_EQ(url_without_userinfo(c.url), c.shown);
    std::string site = c.site;
    EXPECT_EQ(url_site(c.url), site);
    // A vault entry for the host the URL only seems to name is never used.
    EXPECT_EQ(embed_credentials(c.url, {{"b.com", "u", "p"}, {"localhost", "u", "p"}}) != c.url,
              std::string(c.host) == "localhost" && !*c.userinfo);
    HttpRequest request;
    request.headers["origin"] = c.url;
    EXPECT_EQ(!dashboard.refuse_state_change(request).has_value(), c.dashboard_origin);
  }
}

TEST(Url, LoginsAreReadAndWrittenAroundTheHost) {
  auto url = parse_url("https://a%40b:p%3Ass@Shop.Example/q?x=1");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username(), "a@b");
  EXPECT_EQ(url->password(), "p:ss");
  EXPECT_EQ(url->without_userinfo(), "https://Shop.Example/q?x=1");
  EXPECT_EQ(url->with_userinfo("x:y"), "https://x:y@Shop.Example/q?x=1");
  EXPECT_EQ(url->host_and_port(), "shop.example:443");
  // The vault writes its login beside a path that holds an "@": the browser
  // reads no login in that URL, so the page is reached signed in.
  EXPECT_EQ(embed_credentials("https://shop.example/a@b", {{"shop.example", "u", "p"}}),
            "https://u:p@shop.example/a@b");
}

TEST(Url, HostHeadersNameOnlyTheDashboard) {
  const RequestOrigin dashboard(8786, "", {"https://parts.proxy.example/", "lab-pc:9000"});
  const std::pair<const char*, bool> cases[] = {
      {"localhost:8786", true},        {"LOCALHOST:8786", true},          {"127.0.0.1:8786", true},
      {"[::1]:8786", true},            {"[::1]", false},                  {"localhost", false},
      {"localhost:8787", false},       {"evil.example", false},           {"localhost:8786@evil.example", false},
      {"evil.example\\@localhost:8786", false}, {"parts.proxy.example", true}, {"parts.proxy.example:443", true},
      {"PARTS.PROXY.EXAMPLE.", true},  {"lab-pc:9000", true},             {"lab-pc", false},
      {"", false},
  };
  for (const auto& [host, served] : cases) {
    HttpRequest request;
    request.headers["host"] = host;
    EXPECT_EQ(!dashboard.refuse_host(request).has_value(), served) << host;
  }
}

}  // namespace
}  // namespace pw::test
