// Which vault entry a URL gets, and how it is written in.
#include <clocale>

#include <gtest/gtest.h>

#include "creds/url_credentials.h"

namespace pw {
namespace {

TEST(UrlCredentials, PicksTheClosestEntryAndRewritesOnlyWhenSafe) {
  const std::vector<Credential> vault = {
      {"*.example.com", "wild", "w"},
      {"www.example.com", "exact", "e"},
      {"*.deep.example.com", "deep", "d"},
      {"parts.test", "a@b", "p:ss w"},
      {"Mixed.Case.test", "mc", "m"},
      {"*.x", "first", "1"},
      {"*.x", "second", "2"},
  };
  struct Case {
    const char* what;
    std::string url, expected;
  };
  const std::vector<Case> cases = {
      {"exact beats a matching pattern", "https://www.example.com/p", "https://exact:e@www.example.com/p"},
      {"sibling host gets the pattern", "https://shop.example.com/p", "https://wild:w@shop.example.com/p"},
      {"parent domain gets the pattern", "https://example.com", "https://wild:w@example.com"},
      {"longer suffix beats shorter", "https://a.deep.example.com/", "https://deep:d@a.deep.example.com/"},
      {"suffix needs a dot boundary", "https://badexample.com/", "https://badexample.com/"},
      {"upper-case host with a port", "https://WWW.EXAMPLE.COM:8443/x", "https://exact:e@WWW.EXAMPLE.COM:8443/x"},
      {"entry host compared in lower case", "http://mixed.case.test/", "http://mc:m@mixed.case.test/"},
      {"user information already present", "https://u:p@www.example.com/", "https://u:p@www.example.com/"},
      {"@ in the path", "https://www.example.com/a@b", "https://exact:e@www.example.com/a@b"},
      {"@ in the query", "https://www.example.com/?to=a@b", "https://exact:e@www.example.com/?to=a@b"},
      {"user and password percent-encoded", "https://parts.test/q?x=1", "https://a%40b:p%3Ass%20w@parts.test/q?x=1"},
      {"no scheme separator", "www.example.com/p", "www.example.com/p"},
      {"host ends at ? and #", "https://www.example.com?q#f", "https://exact:e@www.example.com?q#f"},
      {"earlier entry wins a tie", "https://h.x/", "https://first:1@h.x/"},
      {"no matching entry", "https://other.org/", "https://other.org/"},
      // A browser treats "\" as "/", so this URL goes to evil.test: the
      // example.com login must not be written into it.
      {"backslash ends the host", "https://evil.test\\.example.com/", "https://evil.test\\.example.com/"},
  };
  for (const auto& c : cases) EXPECT_EQ(embed_credentials(c.url, vault), c.expected) << c.what;
}

TEST(UrlCredentials, HostIsLowerCasedAcrossScripts) {
  // Case mapping beyond ASCII follows the C library's character locale, which
  // the program's entry sets to UTF-8; the test binary must do the same.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(url_host("https://user@ÜBER.Example.COM:8443/path"), "über.example.com");
  EXPECT_EQ(url_host("no-scheme.example/x"), "no-scheme.example");
  EXPECT_EQ(embed_credentials("https://ÜBER.example/", {{"über.example", "u", "p"}}), "https://u:p@ÜBER.example/");
}

}  // namespace
}  // namespace pw
