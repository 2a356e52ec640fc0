// serve and app as the user and the other commands see them: the start-up
// lines, the bound address, a taken port, requests served side by side (a
// kick's heartbeat shown at once), and the webview tab.
#include <gtest/gtest.h>

#include <httplib.h>

#include "support/background_program.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

// Builds the two start-up lines serve prints once it listens; address is host:port as the tests
// pass it.
std::string listening_line(const std::string& address) {
  return "ruvo-partwell viewer listening on http://" + address +
         "\n(open in Vantio via `ruvo-partwell app`, or visit in any browser)\n";
}

// Runs the program under test in the background with the sandbox's environment, for tests that
// keep a server alive while they send requests; with_binary puts PARTWELL_BINARY in front of the
// given subcommand and flags.
class Server {
 public:
  Server(const Sandbox& sb, std::vector<std::string> args)
      : program_(with_binary(std::move(args)), sb.environment(), sb.root() / "output") {}
  BackgroundProgram& program() { return program_; }

 private:
  static std::vector<std::string> with_binary(std::vector<std::string> args) {
    args.insert(args.begin(), PARTWELL_BINARY);
    return args;
  }
  BackgroundProgram program_;
};

TEST(Serve, ListensOnLoopbackAndAnswersThePageAndTheApi) {
  Sandbox sb;
  sb.write_chip_file("ABC", "info.json", R"({"mpn":"ABC"})");
  const std::string port = std::to_string(sb.dashboard_port());
  Server server(sb, {"serve", "--port", port});
  // Waiting for the second start-up line before reading out() makes sure both lines are there for
  // the exact comparison.
  ASSERT_TRUE(server.program().wait_for_output("(open in Vantio")) << server.program().err();
  EXPECT_EQ(server.program().out(), listening_line("127.0.0.1:" + port));

  httplib::Client client("127.0.0.1", sb.dashboard_port());
  // The page is served under /proxy/ followed by the port.
  auto page = client.Get("/proxy/" + port);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // A query string does not stop the library route from matching.
  auto library = client.Get("/api/library?x=1");
  ASSERT_TRUE(library);
  EXPECT_EQ(library->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(library->body)["chips"][0]["mpn"], "ABC");
  // Neither a HEAD on / nor a symbol thumbnail for ABC, which has only info.json, finds anything:
  // both answer 404.
  auto head = client.Head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  auto thumb = client.Get("/thumb/ABC/symbol");
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->status, 404);
  EXPECT_EQ(thumb->body, "not found");

  // Only the loopback address was bound, not every interface.
  httplib::Client other("127.0.0.2", sb.dashboard_port());
  // A one-second connection timeout keeps this expected failure short.
  other.set_connection_timeout(1);
  EXPECT_FALSE(other.Get("/"));
}

// A library's answer runs to tens of megabytes and goes out piece by piece,
// compressed as it goes when the client asks: it arrives whole either way.
TEST(Serve, ALargeAnswerArrivesWholeCompressedOrNot) {
  Sandbox sb;
  std::string text;
  // Appends i*7919 % 100003 and a space until the text reaches three million bytes; for example i
  // = 13 gives 102947 % 100003 = 2944.
  for (int i = 0; text.size() < 3'000'000; ++i) text += std::to_string(i * 7919 % 100003) + ' ';
  sb.write_chip_file("ABC", "info.json", R"({"mpn":"ABC","description":")" + text + R"("})");
  Server server(sb, {"serve", "--port", std::to_string(sb.dashboard_port())});
  ASSERT_TRUE(server.program().wait_for_output("(open in Vantio")) << server.program().err();
  for (std::string encoding : {"identity", "gzip"}) {
    httplib::Client client("127.0.0.1", sb.dashboard_port());
    // The body runs to megabytes, so the read timeout is raised to 30 seconds.
    client.set_read_timeout(30, 0);
    auto library = client.Get("/api/library", {{"Accept-Encoding", encoding}});
    ASSERT_TRUE(library) << encoding;
    EXPECT_EQ(library->status, 200);
    // Only the gzip request gets a Content-Encoding header; for identity the header is absent and
    // get_header_value yields an empty string.
    EXPECT_EQ(library->get_header_value("Content-Encoding"), encoding == "gzip" ? "gzip" : "");
    EXPECT_EQ(Json::parse(library->body)["chips"][0]["info"]["description"], text) << encoding;
  }
}

TEST(Serve, TheBindSettingChoosesTheAddress) {
  Sandbox sb;
  sb.set_env("PARTWELL_BIND", "127.0.0.2");
  const std::string port = std::to_string(sb.dashboard_port());
  Server server(sb, {"serve", "--port", port});
  ASSERT_TRUE(server.program().wait_for_output("(open in Vantio")) << server.program().err();
  EXPECT_EQ(server.program().out(), listening_line("127.0.0.2:" + port));
  httplib::Client there("127.0.0.2", sb.dashboard_port());
  auto r = there.Get("/api/activity");
  ASSERT_TRUE(r);
  // With no activity posted yet, the activity slot answers an empty object.
  EXPECT_EQ(r->body, "{}");

  // The first server still holds the port, yet the refusal is about the setting, so the bind value
  // is checked before any bind is tried.
  sb.set_env("PARTWELL_BIND", "everywhere");
  auto refused = sb.run({"serve", "--port", port});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Error: PARTWELL_BIND must be an IP address, such as 0.0.0.0 (got everywhere)\n");
}

TEST(Serve, ASecondServerOnTheSamePortFailsToBind) {
  Sandbox sb;
  const std::string port = std::to_string(sb.dashboard_port());
  Server first(sb, {"serve", "--port", port});
  ASSERT_TRUE(first.program().wait_for_output("(open in Vantio"));
  auto second = sb.run({"serve", "--port", port});
  EXPECT_EQ(second.exit_code, 1);
  // Nothing reaches standard output, so the listening lines are printed only after a bind
  // succeeds.
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Error: bind 127.0.0.1:" + port + ": Address already in use\n");
}

// The kick's heartbeat is in the activity slot when the kick is answered
// (the server never calls itself over HTTP); its lines follow on the output.
TEST(Serve, AKickedActionShowsUpAsTheActivity) {
  Sandbox sb;
  sb.write_chip_file("ABC", "info.json", R"({"mpn":"ABC"})");
  Server server(sb, {"serve", "--port", std::to_string(sb.dashboard_port())});
  ASSERT_TRUE(server.program().wait_for_output("(open in Vantio"));
  httplib::Client client("127.0.0.1", sb.dashboard_port());
  auto kicked = client.Post("/api/validate/ABC", "", "application/json");
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->body, R"({"ok":true,"action":"validate","mpn":"ABC","hint":"polling /api/library shows new state"})");
  // Read at once after the kick's reply, with no waiting: the slot must already hold the kick's
  // heartbeat.
  auto activity = client.Get("/api/activity");
  ASSERT_TRUE(activity);
  Json seen = Json::parse(activity->body);
  EXPECT_EQ(seen["mpn"], "ABC");
  EXPECT_EQ(seen["stage"], "dashboard kicked: validate");
  EXPECT_TRUE(server.program().wait_for_output("OK: heartbeat ABC → dashboard kicked: validate\n"));
  EXPECT_EQ(server.program().out().find("dashboard unreachable"), std::string::npos) << server.program().out();
}

TEST(Serve, OversizedBodiesAreRefused) {
  Sandbox sb;
  Server server(sb, {"serve", "--port", std::to_string(sb.dashboard_port())});
  ASSERT_TRUE(server.program().wait_for_output("(open in Vantio"));
  httplib::Client client("127.0.0.1", sb.dashboard_port());
  auto r = client.Post("/api/activity", std::string(5 * 1024 * 1024, ' '), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(r->body, R"({"error":"request body too large"})");
  ASSERT_TRUE(client.Get("/api/library"));  // read once: the answer carries the counts
  auto fine = client.Post("/api/activity", R"({"mpn":"X","stage":"s","ts":1})", "application/json");
  ASSERT_TRUE(fine);
  // The library is empty, so both counts are 0; the path goes through Json dump so it is quoted
  // and escaped as in the server's JSON.
  EXPECT_EQ(fine->body, R"({"ok":true,"library":)" + Json(sb.library().string()).dump() + R"(,"cards":0,"incomplete":0})");
}

// The heartbeat's incomplete-card lines as the running dashboard counts them.
TEST(Serve, HeartbeatsCountIncompleteCardsThroughTheDashboard) {
  Sandbox sb;
  // PART1 has only a STEP file and FULL1 has info.json plus all four artefacts; with NEW1 from the
  // heartbeat that makes three cards, two of them incomplete.
  sb.write_chip_file("PART1", "PART1.step", "ISO-10303-21;");
  sb.write_chip_file("FULL1", "info.json", R"({"mpn":"FULL1"})");
  for (const char* name : {"FULL1.pdf", "FULL1.step", "FULL1.kicad_sym", "FULL1.kicad_mod"})
    sb.write_chip_file("FULL1", name, "x");
  Server server(sb, {"serve", "--port", std::to_string(sb.dashboard_port())});
  ASSERT_TRUE(server.program().wait_for_output("(open in Vantio"));
  // Reading the library first lets the dashboard hold the card counts the heartbeat reports.
  ASSERT_TRUE(httplib::Client("127.0.0.1", sb.dashboard_port()).Get("/api/library"));
  auto r = sb.run({"heartbeat", "NEW1", "probing mouser"});
  EXPECT_EQ(r.out.find("dashboard unreachable"), std::string::npos) << r.out;
  // NEW1 has no files at all, so every one of the four artefacts is listed as missing.
  EXPECT_NE(r.out.find("WARN: card NEW1 is INCOMPLETE — missing: datasheet.pdf, STEP, KiCad .kicad_sym, KiCad "
                       ".kicad_mod\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("WARN: 2/3 cards in library are still incomplete"), std::string::npos) << r.out;
}

// Programs the server starts may outlive it (a kicked subcommand, or
// anything such a program leaves behind); they must not hold the port.
TEST(Serve, ProgramsItStartsDoNotKeepThePort) {
  Sandbox sb;
  // The script leaves a four-second sleep running in the background, its streams sent to
  // /dev/null, and exits 0; owner_all makes it executable.
  fs::path editor = sb.write("bin/ruvo-vscode", "#!/bin/sh\nsleep 4 </dev/null >/dev/null 2>&1 &\nexit 0\n");
  fs::permissions(editor, fs::perms::owner_all);
  const std::string port = std::to_string(sb.dashboard_port());
  {
    Server server(sb, {"serve", "--port", port});
    ASSERT_TRUE(server.program().wait_for_output("(open in Vantio"));
    httplib::Client client("127.0.0.1", sb.dashboard_port());
    // The reveal request is expected to run the editor script, whose sleeping child outlives this
    // server.
    auto revealed = client.Post("/api/reveal", "{}", "application/json");
    ASSERT_TRUE(revealed);
    EXPECT_EQ(revealed->status, 200) << revealed->body;
  }
  // The first Server was destroyed at the end of the block above; this one only binds if no
  // leftover child still holds the listening socket.
  Server again(sb, {"serve", "--port", port});
  EXPECT_TRUE(again.program().wait_for_output("(open in Vantio")) << again.program().err();
}

TEST(App, OpensTheWebviewTabAndServes) {
  Sandbox sb;
  sb.add_standin("ruvo-cli");
  sb.standin_rule(StandinRule("ruvo-cli"));
  const std::string port = std::to_string(sb.dashboard_port());
  Server app(sb, {"app", "--port", port});
  ASSERT_TRUE(app.program().wait_for_output("in Vantio webview\n")) << app.program().err();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sb.standin_calls("ruvo-cli").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sb.standin_calls("ruvo-cli"),
            (std::vector<std::vector<std::string>>{
                {"workspace", "tab-open", "--url", "http://127.0.0.1:" + port, "--title", "ruvo-partwell"}}));
  EXPECT_EQ(app.program().out(),
            listening_line("127.0.0.1:" + port) + "opening http://127.0.0.1:" + port + " in Vantio webview\n");
  httplib::Client client("127.0.0.1", sb.dashboard_port());
  auto r = client.Get("/api/activity");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{}");
  // Exiting within 200 ms would mean app stopped after opening the tab instead of serving.
  EXPECT_FALSE(app.program().wait_for_exit(std::chrono::milliseconds(200))) << "app keeps serving";
}

TEST(App, FailuresOfTheWorkspaceTool) {
  Sandbox sb;
  const std::string port = std::to_string(sb.dashboard_port());
  sb.set_env("PATH", sb.bin().string());  // no ruvo-cli anywhere
  auto missing = sb.run({"app", "--port", port});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            "Error: running ruvo-cli workspace tab-open\n\nCaused by:\n    No such file or directory\n");

  sb.add_standin("ruvo-cli");
  // Now the tool starts but exits 2, which gives a different error.
  sb.standin_rule(StandinRule("ruvo-cli").exit(2));
  auto failed = sb.run({"app", "--port", port});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, "Error: ruvo-cli workspace tab-open returned non-zero exit\n");
}

// With the port taken the tab still opens (on whatever answers there), and
// app ends once its own server thread has given up.
TEST(App, APortAlreadyServedStillOpensTheTab) {
  Sandbox sb;
  sb.add_standin("ruvo-cli");
  sb.standin_rule(StandinRule("ruvo-cli"));
  const std::string port = std::to_string(sb.dashboard_port());
  Server first(sb, {"serve", "--port", port});
  ASSERT_TRUE(first.program().wait_for_output("(open in Vantio"));
  auto app = sb.run({"app", "--port", port});
  EXPECT_EQ(app.exit_code, 0) << app.err;
  // Only the opening line appears, with no listening lines since this app's own bind failed, yet
  // it exits 0 after a single tab-open call.
  EXPECT_EQ(app.out, "opening http://127.0.0.1:" + port + " in Vantio webview\n");
  EXPECT_EQ(sb.standin_calls("ruvo-cli").size(), 1u);
}

}  // namespace
}  // namespace pw::test
