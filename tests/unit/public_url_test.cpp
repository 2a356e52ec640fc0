// The public addresses of local servers behind the container's proxy.
#include "dashboard_client/public_url.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/build_config.h"

namespace pw::test {
namespace {

TEST(PublicUrl, FirstApplicableProxyDescriptionWins) {
  struct Case {
    const char* what;
    ProxyEnvironment env;
    std::string viewer;  // public_url(8781)
    std::string window;  // dashboard_window_url(8786)
  };
  const std::string d = "containers.example";
  const std::vector<Case> cases = {
      {"nothing", {std::nullopt, std::nullopt, std::nullopt, d}, "http://127.0.0.1:8781/", "http://127.0.0.1:8786/"},
      {"proxy host", {"box.dev", "slug", "https://x/{{port}}/", d}, "https://box.dev/proxy/8781/",
       "https://box.dev/proxy/8786/"},
      {"empty proxy host still wins", {"", "slug", std::nullopt, d}, "https:///proxy/8781/", "https:///proxy/8786/"},
      {"container slug", {std::nullopt, "pw-7f", "https://x/{{port}}/", d},
       "https://pw-7f.containers.example/proxy/8781/", "https://pw-7f.containers.example/proxy/8786/"},
      {"placeholder twice", {std::nullopt, std::nullopt, "https://h/{{port}}/p/{{port}}", d}, "https://h/8781/p/8781",
       "https://h/8786/p/8786"},
      {"no placeholder: only the window uses it", {std::nullopt, std::nullopt, "https://ide.example/dash/", d},
       "http://127.0.0.1:8781/", "https://ide.example/dash/"},
      {"empty proxy URI", {std::nullopt, std::nullopt, "", d}, "http://127.0.0.1:8781/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(public_url(c.env, 8781), c.viewer) << c.what;
    EXPECT_EQ(dashboard_window_url(c.env, 8786), c.window) << c.what;
  }
}

// Sets a variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied before the variable is changed, so the destructor can restore it. A
  // null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // A variable that was unset at construction is unset again rather than left empty.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name passed in must outlive the object. String literals do
  // here.
  const char* name_;
  // Empty when the variable was unset at construction.
  std::optional<std::string> old_;
};

TEST(PublicUrl, EnvironmentIsReadAsText) {
  ScopedEnv host("RUVO_PROXY_HOST", "bad\xff");  // not UTF-8: absent
  ScopedEnv slug("RUVO_CONTAINER_SLUG", "");     // empty: present
  ScopedEnv uri("VSCODE_PROXY_URI", nullptr);
  auto env = ProxyEnvironment::from_environment();
  EXPECT_EQ(env.proxy_host, std::nullopt);
  EXPECT_EQ(env.container_slug, "");
  EXPECT_EQ(env.vscode_proxy_uri, std::nullopt);
  EXPECT_EQ(env.container_domain, PARTWELL_CONTAINER_DOMAIN);
  EXPECT_EQ(public_url(8857), std::string("https://.") + PARTWELL_CONTAINER_DOMAIN + "/proxy/8857/");
}

}  // namespace
}  // namespace pw::test
