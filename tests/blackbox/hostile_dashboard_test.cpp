// The dashboard against hostile clients: pages of other sites, other ports
// and rebound host names; bodies and records nested to overflow a stack;
// floods of kicks and connections that never finish their headers; chip
// folders that lead out of the library; kicks whose values look like options.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <httplib.h>

#include "support/background_program.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

// Runs the program's "serve" subcommand on the sandbox's dashboard port as a background program,
// with the sandbox environment and output folder. The constructor does not fail when the startup
// text never appears, so each test checks started() before sending anything.
class Dashboard {
 public:
  // port_ is declared before program_, so it is already set when program_ is built. Either way,
  // both read the same sandbox port.
  explicit Dashboard(const Sandbox& sb)
      : port_(sb.dashboard_port()),
        program_({PARTWELL_BINARY, "serve", "--port", std::to_string(sb.dashboard_port())}, sb.environment(),
                 sb.root() / "output") {
    // Waits at most 20 seconds for the startup text; the answer of that wait is all that started_
    // records.
    started_ = program_.wait_for_output("(open in Vantio", std::chrono::seconds(20));
  }
  bool started() const { return started_; }
  BackgroundProgram& program() { return program_; }
  std::string self() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string port() const { return std::to_string(port_); }

  // Each call builds a fresh client, so no connection is shared between requests or threads. Any
  // method other than GET or DELETE goes out as POST, and bodies are sent as application/json. The
  // result is false when no answer arrives, which the tests treat as a dead server.
  httplib::Result send(const std::string& method, const std::string& path, const httplib::Headers& headers,
                       const std::string& body = "") {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    if (method == "GET") return client.Get(path, headers);
    if (method == "DELETE") return client.Delete(path, headers, body, "application/json");
    return client.Post(path, headers, body, "application/json");
  }

 private:
  unsigned short port_;
  BackgroundProgram program_;
  bool started_ = false;
};

// Wraps inner in depth copies of open and close. For example, nested(2, "[", "", "]") gives
// "[[]]", and the reserve is exactly that final length.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// The first line of the answer to a request sent byte for byte.
std::string raw_status_line(unsigned short port, const std::string& request) {
  // Writes the request byte for byte on a raw socket, so it can send headers the client library
  // refuses. If connect or send fails, nothing is read and the result is empty. MSG_NOSIGNAL keeps
  // a peer that has already closed from raising SIGPIPE in the test process.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    // Stops reading as soon as any CRLF has arrived, or when the peer closes or errors, so only
    // enough of the answer to hold the status line is collected.
    for (ssize_t got; answer.find("\r\n") == std::string::npos && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
      answer.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // With no CRLF, find gives npos and substr returns everything that was received.
  return answer.substr(0, answer.find("\r\n"));
}

// Each case carries its expected status. Its body's stage is "evil" where a refusal is expected
// and "fine" where the request should pass, so the recorded activity shows which kind got through
// last.
TEST(HostileDashboard, ForeignHostsOriginsAndSitesChangeNothing) {
  Sandbox sb;
  // The proxy host and the allowed-host list make the "behind the proxy" and "listed host" cases
  // legitimate. The list mixes a name with a port and a bare name, separated by a comma and a
  // space.
  sb.set_env("RUVO_PROXY_HOST", "proxy.example");
  sb.set_env("PARTWELL_ALLOWED_HOSTS", "dash.example:9000, lan-box");
  // The "ti" entry is the target of both foreign deletes; its survival is checked after all cases.
  fs::path vault = sb.write(sb.config_dir() / "credentials.json", R"([{"host":"ti","username":"me","password":"pw-long-enough"}])");
  Dashboard dash(sb);
  ASSERT_TRUE(dash.started()) << dash.program().err();
  const std::string self = dash.self(), prefix = "/proxy/" + dash.port();
  // A free port on the same machine gives an origin that differs from the dashboard's only in its
  // port.
  const std::string other_port = "http://127.0.0.1:" + std::to_string(free_local_port());

  struct Case {
    std::string what, method, path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"rebound host reads", "GET", "/api/credentials", {{"Host", "evil.example:" + dash.port()}}, 403},
      {"rebound host writes", "POST", "/api/activity", {{"Host", "evil.example:" + dash.port()}, {"Sec-Fetch-Site", "same-origin"}}, 403},
      {"another port of this machine", "POST", "/api/activity", {{"Origin", other_port}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"same-site without an origin", "POST", "/api/activity", {{"Sec-Fetch-Site", "same-site"}}, 403},
      {"cross-site", "POST", "/api/activity", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"foreign origin only", "POST", "/api/activity", {{"Origin", "http://evil.example"}}, 403},
      {"opaque origin", "POST", "/api/activity", {{"Origin", "null"}}, 403},
      {"foreign delete", "DELETE", "/api/credentials/ti", {{"Origin", "http://evil.example"}}, 403},
      {"foreign delete through the proxy prefix", "DELETE", prefix + "/api/credentials/ti", {{"Origin", other_port}}, 403},
      // Hosts and repeated headers no browser sends.
      {"a host with a login", "GET", "/api/credentials", {{"Host", "evil@" + self}}, 403},
      {"a host with a path", "GET", "/api/credentials", {{"Host", self + "/x"}}, 403},
      {"two hosts", "GET", "/api/credentials", {{"Host", self}, {"Host", "evil.example"}}, 403},
      {"two origins", "POST", "/api/activity", {{"Origin", "http://" + self}, {"Origin", "http://evil.example"}}, 403},
      {"two fetch sites", "POST", "/api/activity", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      // What keeps working: curl and the heartbeat (no fetch metadata), the
      // page itself directly and behind the proxy, and the listed hosts.
      {"curl", "POST", "/api/activity", {}, 200},
      {"the page", "POST", "/api/activity", {{"Origin", "http://" + self}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"the page by name", "GET", "/api/library", {{"Host", "localhost:" + dash.port()}}, 200},
      {"the page behind the proxy", "POST", prefix + "/api/activity",
       {{"Host", "proxy.example"}, {"Origin", "https://proxy.example"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"a listed host", "POST", "/api/activity", {{"Host", "dash.example:9000"}, {"Origin", "http://dash.example:9000"}}, 200},
      {"a listed name without port", "GET", "/api/library", {{"Host", "lan-box"}}, 200},
      {"typed into the address bar", "GET", "/api/library", {{"Sec-Fetch-Site", "none"}}, 200},
  };
  for (const Case& c : cases) {
    std::string body = fmt::format(R"({{"mpn":"X","stage":"{}","ts":1}})", c.status == 200 ? "fine" : "evil");
    auto r = dash.send(c.method, c.path, c.headers, body);
    // A missing answer stops the test here, since every later case would fail the same way against
    // a dead server.
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
  }
  // An empty Host, which the client library will not send.
  EXPECT_EQ(raw_status_line(sb.dashboard_port(), "GET /api/credentials HTTP/1.1\r\nHost: \r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 403 Forbidden");
  // The cases end with accepted posts, so the last recorded stage should be one of theirs.
  auto activity = dash.send("GET", "/api/activity", {});
  ASSERT_TRUE(activity);
  EXPECT_EQ(Json::parse(activity->body)["stage"], "fine");
  // The vault still names "ti", so neither the direct delete nor the one through the proxy prefix
  // removed it.
  EXPECT_NE(sb.read(vault).find("\"ti\""), std::string::npos);

  // The agent's own heartbeat still reaches the dashboard.
  auto beat = sb.run({"heartbeat", "X", "from the agent"});
  // The command-line heartbeat must succeed without reporting the dashboard unreachable, and its
  // stage must then replace the "fine" one.
  EXPECT_EQ(beat.exit_code, 0) << beat.err;
  EXPECT_EQ(beat.out.find("dashboard unreachable"), std::string::npos) << beat.out;
  activity = dash.send("GET", "/api/activity", {});
  EXPECT_EQ(Json::parse(activity->body)["stage"], "from the agent");
}

// The chip DEEP holds records nested 100000 levels deep, and a 65546-level array is posted. The
// post must be refused with 400, and the server must keep answering afterwards.
TEST(HostileDashboard, DeeplyNestedBodiesAndRecordsCrashNothing) {
  Sandbox sb;
  // This gives {"a":{"a":...1...}} with 100000 objects.
  sb.write_chip_file("DEEP", "info.json", nested(100000, R"({"a":)", "1", "}"));
  sb.write_chip_file("DEEP", "DEEP-file-provenance.json", nested(100000, "[", "", "]"));
  sb.write_chip_file("OK1", "info.json", R"({"mpn":"OK1"})");
  Dashboard dash(sb);
  ASSERT_TRUE(dash.started()) << dash.program().err();

  auto posted = dash.send("POST", "/api/activity", {}, nested(65546, "[", "", "]"));
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 400);
  // A missing answer here means the process died while handling the deep records, hence the
  // message.
  for (const std::string path : {"/api/activity", "/api/library", "/api/chip/OK1", "/api/validate"}) {
    auto r = dash.send("GET", path, {});
    ASSERT_TRUE(r) << path << " (the server died)";
    EXPECT_EQ(r->status, 200) << path << ": " << r->body.substr(0, 200);
  }
  auto library = dash.send("GET", "/api/library", {});
  // The healthy chip is still listed with DEEP beside it.
  EXPECT_NE(library->body.find("\"OK1\""), std::string::npos);

  // The commands that read every chip's records finish normally.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"heartbeat", "OK1", "still alive"},
                                              {"heartbeat", "DEEP", "still alive"}, {"done"}, {"gate"}, {"list"}}) {
    auto r = sb.run(args);
    // Exit 0 or 1 are both accepted, so a command may refuse DEEP's records; only a crash or
    // another code fails.
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << args[0] << " exited " << r.exit_code << "\n" << r.err;
  }
}

// Connections that send part of a request and then nothing.
std::vector<int> stalled_connections(unsigned short port, int count) {
  // Each connection sends a request line and Host header but not the blank line that ends the
  // headers, so the server is left waiting. Failed connects are closed and left out, so the size
  // of the result counts the live ones. The caller owns and closes the returned descriptors.
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const char partial[] = "GET /api/library HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      (void)::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
      fds.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  return fds;
}

TEST(HostileDashboard, KickFloodsAndStalledClientsLeaveTheServerAnswering) {
  Sandbox sb;
  for (int i = 0; i < 5; ++i) sb.write_chip_file(fmt::format("K{}", i), "info.json", "{}");
  Dashboard dash(sb);
  ASSERT_TRUE(dash.started()) << dash.program().err();

  // Every kick is answered: started, or "busy" when too many start at once.
  constexpr int kKicks = 100;
  // A hundred threads update the counters at once, so they are atomic. The list of unexpected
  // answers is guarded by odd_mutex.
  std::atomic<int> ok{0}, busy{0};
  std::mutex odd_mutex;
  std::vector<std::string> odd;  // what the other answers were, for the failure message
  std::vector<std::thread> kicks;
  for (int i = 0; i < kKicks; ++i)
    kicks.emplace_back([&, i] {
      auto r = dash.send("POST", fmt::format("/api/validate/K{}", i % 5), {});
      if (r && r->status == 200) {
        ++ok;
      } else if (r && r->status == 503) {
        ++busy;
      } else {
        std::lock_guard lock(odd_mutex);
        // With no response at all, the client library's error name is recorded instead of a
        // status.
        odd.push_back(r ? fmt::format("{} {}", r->status, r->body) : httplib::to_string(r.error()));
      }
    });
  for (auto& t : kicks) t.join();
  // The sum reaches 100 only if every kick was answered with 200 or 503.
  EXPECT_EQ(ok.load() + busy.load(), kKicks) << fmt::format("{}", fmt::join(odd, "; "));
  EXPECT_GT(ok.load(), 0);
  // Runs after every thread has joined. The 200 shows that the busy answers do not persist once
  // the flood is over.
  auto one_more = dash.send("POST", "/api/validate/K0", {});
  ASSERT_TRUE(one_more);
  EXPECT_EQ(one_more->status, 200) << "a kick after the flood starts again";
  // The kick is on the dashboard the moment it is answered.
  auto activity = dash.send("GET", "/api/activity", {});
  ASSERT_TRUE(activity);
  // The stage is read right after the kick's answer, with no wait in between.
  EXPECT_EQ(Json::parse(activity->body)["stage"], "dashboard kicked: validate");

  // Forty half-sent requests stay open while a forty-first client asks for the library; it must
  // still get a 200.
  auto stalled = stalled_connections(static_cast<unsigned short>(std::stoi(dash.port())), 40);
  EXPECT_EQ(stalled.size(), 40u);
  auto probe = dash.send("GET", "/api/library", {});
  ASSERT_TRUE(probe) << "no answer with 40 stalled connections open";
  EXPECT_EQ(probe->status, 200);
  // They are closed only after the probe, so all 40 were open while it ran.
  for (int fd : stalled) ::close(fd);
  // No kick's heartbeat went looking for this server over HTTP.
  EXPECT_EQ(dash.program().out().find("dashboard unreachable"), std::string::npos) << dash.program().out();
}

// X links to the home folder, outside the library, and ALIAS links to a chip folder inside it.
// Every route through X, including one with an encoded slash, must give 404 without any password
// text.
TEST(HostileDashboard, ChipFoldersLinkedOutOfTheLibraryServeNothing) {
  Sandbox sb;
  sb.write(sb.config_dir() / "credentials.json", R"([{"host":"ti","username":"me","password":"pw-long-enough"}])");
  sb.write_chip_file("ABC", "ABC.step", "ISO-10303-21;");
  sb.write_chip_file("ABC", "ABC-symbol.svg", "<svg/>");
  fs::create_directories(sb.library());
  fs::create_symlink(sb.home(), sb.library() / "X");
  fs::create_symlink(sb.library() / "ABC", sb.library() / "ALIAS");  // a link that stays inside is fine
  Dashboard dash(sb);
  ASSERT_TRUE(dash.started()) << dash.program().err();
  for (const std::string path : {"/asset/X/.config/ruvo-partwell/credentials.json", "/thumb/X/symbol",
                                 "/svg/X", "/asset/X%2F.config/ruvo-partwell/credentials.json"}) {
    auto r = dash.send("GET", path, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body.find("pw-long"), std::string::npos) << path;
  }
  // The same kind of link is served when it stays inside the library.
  auto inside = dash.send("GET", "/asset/ALIAS/ABC.step", {});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->status, 200);
}

// Each query is expected to be refused with 400, and no folder for the chip may appear.
TEST(HostileDashboard, KickValuesNeverReachTheCommandLineAsOptions) {
  Sandbox sb;
  Dashboard dash(sb);
  ASSERT_TRUE(dash.started()) << dash.program().err();
  for (const std::string query : {"?format=step&source=-rf", "?format=--help&source=mouser",
                                  "?format=step&source=ruvo-wiki"}) {
    auto r = dash.send("POST", "/api/refetch/NEWCHIP" + query, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << query;
  }
  EXPECT_FALSE(fs::exists(sb.chip_dir("NEWCHIP")));

  // The command lines the kicks build parse as the MPN they name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"validate", "--", "-rf"}, {"thumbnails", "--mpn=--help", "--force"},
        {"refetch", "--format", "step", "--source", "mouser", "--", "--help"}}) {
    auto r = sb.run(args);
    EXPECT_NE(r.exit_code, 2) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out.find("Usage"), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace pw::test
