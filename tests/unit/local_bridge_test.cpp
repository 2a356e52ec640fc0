// The built-in bridge's parts that need no browser: which backend answers,
// the file commands, the private host folder and the debugging-pipe framing.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "local_browser/chromium_launch.h"
#include "local_browser/devtools_pipe.h"
#include "local_browser/host_clients.h"
#include "local_browser/host_socket.h"
#include "local_browser/local_bridge.h"
#include "local_browser/local_files.h"
#include "core/runtime_settings.h"
#include "desktop_bridge/bridge_backend.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = BridgeBackend::Kind;

// choose trims the setting. Unset or empty picks Desktop when the desktop program is on PATH and
// Local otherwise. "local" always picks Local, and "ruvo-desktop" picks Desktop even when it is
// not on PATH. Any other value becomes Named, with the setting as the program to run.
TEST(BridgeBackendChoice, FollowsSettingThenPath) {
  struct Case {
    std::optional<std::string> setting;
    bool on_path;
    Kind kind;
    std::string program;
  } cases[] = {
      {std::nullopt, true, Kind::Desktop, ""},  {std::nullopt, false, Kind::Local, ""},
      {"", true, Kind::Desktop, ""},            {"local", true, Kind::Local, ""},
      {" local ", false, Kind::Local, ""},      {"/opt/desk/bin/client", true, Kind::Named, "/opt/desk/bin/client"},
      {"other-bridge", false, Kind::Named, "other-bridge"},
      {"ruvo-desktop", false, Kind::Desktop, ""},
  };
  for (const auto& c : cases) {
    auto backend = BridgeBackend::choose(c.setting, c.on_path);
    EXPECT_EQ(backend.kind, c.kind) << c.setting.value_or("(unset)") << " " << c.on_path;
    EXPECT_EQ(backend.program, c.program);
  }
}

TEST(BridgeBackendRunner, RoutesOnlyDesktopCommandLines) {
  std::vector<std::vector<std::string>> seen;
  // This fake runner records each argv and returns canned output, so the test can see exactly what
  // would have been executed.
  ProcessRunner base = [&](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
    seen.push_back(argv);
    return ProcessOutput{0, 0, "{}", ""};
  };
  BridgeBackend named{Kind::Named, "my-bridge"};
  // A Named backend swaps the "ruvo-desktop" word for its program wherever that word appears, even
  // after "timeout 3". Command lines that do not name it, like curl, pass through unchanged.
  auto runner = bridge_runner(named, base);
  (void)runner({"ruvo-desktop", "--target", "d1", "browser_eval", "{}"});
  (void)runner({"timeout", "3", "ruvo-desktop", "status"});
  (void)runner({"curl", "-fs", "http://127.0.0.1/"});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"my-bridge", "--target", "d1", "browser_eval", "{}"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"timeout", "3", "my-bridge", "status"}));
  EXPECT_EQ(seen[2][0], "curl");

  // The built-in backend answers the desktop's own lines without any program.
  seen.clear();
  // The Local backend answers desktop command lines itself with JSON, so the base runner must
  // never be called (checked by seen staying empty).
  auto local = bridge_runner(BridgeBackend{Kind::Local, ""}, base);
  auto listed = local({"ruvo-desktop", "bridge_list"});
  ASSERT_TRUE(listed);
  auto reply = parse_json(listed->out);
  ASSERT_TRUE(reply);
  // bridge_list reports one bridge that is not paused and no connected clients. status reports
  // zero clients.
  EXPECT_EQ((*reply)["bridges"][0]["paused"], false);
  EXPECT_EQ((*reply)["connected"], Json::array());
  auto status = local({"timeout", "3", "ruvo-desktop", "status"});
  ASSERT_TRUE(status);
  EXPECT_EQ(parse_json(status->out)->value("clients", -1), 0);
  EXPECT_TRUE(seen.empty());
}

TEST(LocalBridge, CadCommandsNeedTheDesktop) {
  // Every CAD command fails with a non-zero exit, bridgeConnected false and an explanation on
  // stderr, instead of pretending to succeed.
  for (const char* command : {"kicad_install_symbol", "kicad_install_footprint", "send_files", "fusion_open_lbr"}) {
    auto run = run_local_bridge({"ruvo-desktop", command, R"({"fileName":"x"})"});
    ASSERT_TRUE(run) << command;
    EXPECT_NE(run->exit_code, 0) << command;
    auto reply = parse_json(run->out);
    ASSERT_TRUE(reply) << command;
    EXPECT_EQ(reply->value("bridgeConnected", true), false);
    EXPECT_NE(run->err.find("not available without the desktop application"), std::string::npos);
  }
  auto native = run_local_bridge({"ruvo-desktop", "nbrowser_list_tabs", "{}"});
  ASSERT_TRUE(native);
  EXPECT_NE(native->exit_code, 0);
  // A payload that is JSON but not an object ("[1]") also makes the command fail.
  auto bad = run_local_bridge({"ruvo-desktop", "pull_file", "[1]"});
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->exit_code, 0);
}

// The glob must match the whole name: "*.zip" rejects a name that merely contains ".zip", "?"
// stands for exactly one character, and an empty glob does not match "a". "a*b*c" matching
// "aXbYbZc" shows that a star backtracks past an earlier "b".
TEST(LocalFiles, GlobMatching) {
  struct Case {
    const char* glob;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "a.zip", true},        {"*.zip", "ul_ABC.zip", true},     {"*.zip", "ul_ABC.zip.crdownload", false},
      {"ul_*.zip", "x_ul.zip", false}, {"?.pdf", "a.pdf", true},      {"?.pdf", "ab.pdf", false},
      {"*ABC*", "ul_ABC_kicad.zip", true}, {"a*b*c", "aXbYbZc", true}, {"", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.glob, c.name), c.match) << c.glob << " " << c.name;
}

TEST(LocalFiles, DownloadsAliasesMeanTheLocalFolder) {
  test::TempDir dir;
  ::setenv("XDG_DOWNLOAD_DIR", (dir.path() / "dl").c_str(), 1);
  // Windows-style, tilde and $HOME spellings of Downloads all map to XDG_DOWNLOAD_DIR. A file name
  // after the alias is kept, and an absolute path is returned as given.
  for (const char* alias : {"Downloads", "%USERPROFILE%\\Downloads", "~/Downloads/", "$HOME/Downloads"})
    EXPECT_EQ(*resolve_watch_folder(alias), dir.path() / "dl") << alias;
  EXPECT_EQ(*resolve_watch_folder("%USERPROFILE%\\Downloads\\ul_X.zip"), dir.path() / "dl" / "ul_X.zip");
  EXPECT_EQ(*resolve_watch_folder("/srv/files"), fs::path("/srv/files"));
  ::unsetenv("XDG_DOWNLOAD_DIR");
}

// watch_for_file ignores files that already exist when it starts and names that do not match the
// glob. A finished download shows up when the partial file is renamed to its final name.
TEST(LocalFiles, WatchSeesOnlyNewFinishedFiles) {
  test::TempDir dir;
  fs::path folder = dir.path();
  std::ofstream(folder / "old.zip") << "old";
  std::ofstream(folder / "bundle.zip.crdownload") << "partial";
  // Nothing new: the old zip and the partial download do not count.
  auto none = watch_for_file(folder, "*.zip", 300ms);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->value("ok", true), false);

  // The 300 ms delay lets the watch record the folder's starting contents first, so bundle.zip
  // appears as a new file. notes.txt, written just before, does not match.
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    std::ofstream(folder / "notes.txt") << "not a zip";
    fs::rename(folder / "bundle.zip.crdownload", folder / "bundle.zip");
  });
  auto found = watch_for_file(folder, "*.zip", 5s);
  later.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value("ok", false), true);
  EXPECT_EQ((*found)["file"]["path"], (folder / "bundle.zip").string());
  EXPECT_EQ((*found)["files"][0]["path"], (folder / "bundle.zip").string());
}

// pull_local_file creates the missing destination folders, copies the bytes unchanged and reports
// the new path under files[0]. A missing source is an error.
TEST(LocalFiles, PullCopiesIntoTheFolder) {
  test::TempDir dir;
  std::ofstream(dir.path() / "a.pdf") << "%PDF-1.4 bytes";
  auto pulled = pull_local_file(dir.path() / "a.pdf", dir.path() / "into" / "here");
  ASSERT_TRUE(pulled);
  fs::path copy = dir.path() / "into" / "here" / "a.pdf";
  EXPECT_EQ((*pulled)["files"][0]["path"], copy.string());
  std::ifstream in(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 bytes");
  EXPECT_FALSE(pull_local_file(dir.path() / "missing.pdf", dir.path()));
}

// check_private_folder accepts only a real directory owned by this user with mode 0700. A 0755
// folder is refused, and the message shows the mode. A symlink to a good folder is refused as
// well.
TEST(HostFolder, OnlyAPrivateDirectoryOfThisUser) {
  test::TempDir dir;
  fs::path good = dir.path() / "good";
  ::mkdir(good.c_str(), 0700);
  EXPECT_TRUE(check_private_folder(good));

  fs::path open = dir.path() / "open";
  ::mkdir(open.c_str(), 0700);
  ::chmod(open.c_str(), 0755);
  auto refused = check_private_folder(open);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("0755"), std::string::npos);

  fs::path link = dir.path() / "link";
  fs::create_directory_symlink(good, link);
  EXPECT_FALSE(check_private_folder(link));

  // The refusal names the owner's uid, so the message can be checked for "uid 4242".
  if (::geteuid() == 0) {  // only root can hand a folder to someone else
    fs::path foreign = dir.path() / "foreign";
    ::mkdir(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    auto theirs = check_private_folder(foreign);
    ASSERT_FALSE(theirs);
    EXPECT_NE(theirs.error().message().find("uid 4242"), std::string::npos);
  }
}

TEST(HostFolder, SocketIsPrivateAndKnowsItsPeer) {
  test::TempDir dir;
  fs::path path = dir.path() / "s.sock";
  // The socket file is created with mode 0600, so only this user can connect.
  auto listening = listen_on_host_socket(path);
  ASSERT_TRUE(listening);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto client = connect_to_host_socket(path);
  ASSERT_TRUE(client);
  int served = ::accept(*listening, nullptr, nullptr);
  // peer_is_this_user checks the connected peer's credentials. Here both ends are this process, so
  // it must be true.
  EXPECT_TRUE(peer_is_this_user(served));
  ASSERT_TRUE(write_line(*client, R"({"command":"x"})"));
  auto line = read_line(served, 2s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"command":"x"})");
  ::close(served);
  // After the server closes without writing, the client's read_line fails instead of returning an
  // empty line.
  EXPECT_FALSE(read_line(*client, 2s));  // closed without an answer
  ::close(*client);
  ::close(*listening);
}

// A non-empty setting wins. Otherwise XDG_RUNTIME_DIR is used if it is absolute, else /tmp. An
// empty setting counts as unset.
TEST(HostFolder, PrefersTheSessionsOwnRuntimeFolderOverTmp) {
  struct Case {
    std::optional<std::string> setting, xdg;
    std::string chosen;
  } cases[] = {
      {std::nullopt, std::nullopt, "/tmp"},
      {std::nullopt, "/run/user/1000", "/run/user/1000"},
      {std::nullopt, "", "/tmp"},
      {std::nullopt, "relative/dir", "/tmp"},  // not a place every process agrees on
      {"/srv/pw", "/run/user/1000", "/srv/pw"},
      {"", "/run/user/1000", "/run/user/1000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_private_runtime_dir(c.setting, c.xdg), fs::path(c.chosen)) << c.xdg.value_or("(unset)");
}

// LineBuffer(16) returns an empty optional until a newline arrives, then returns the text before
// it ("rest" stays buffered). Sixteen bytes without a newline are still accepted, but the
// seventeenth fails with a message naming the limit.
TEST(HostSocket, LinesAreGatheredAcrossReadsAndBounded) {
  LineBuffer line(16);
  for (std::string_view piece : {"{\"a\"", ":", "1}"}) {
    auto open = line.add(piece);
    ASSERT_TRUE(open);
    EXPECT_FALSE(*open);
  }
  auto done = line.add("\nrest");
  ASSERT_TRUE(done && *done);
  EXPECT_EQ(**done, R"({"a":1})");

  LineBuffer endless(16);
  ASSERT_TRUE(endless.add(std::string(16, 'x')));
  auto over = endless.add("y");
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().message().find("longer than 16 bytes"), std::string::npos);
}

// A client that connects and says nothing must not keep the host from the
// next one, and is dropped when its time is up; one that sends without end
// is dropped too.
TEST(HostSocket, AnIdleClientHoldsUpNobody) {
  test::TempDir dir;
  auto listening = listen_on_host_socket(dir.path() / "s.sock");
  ASSERT_TRUE(listening);
  UniqueFd listener{*listening};
  // A request gets 1.5 s in total and may be at most 1 MiB, and both limits are crossed on purpose
  // below.
  HostClientLimits limits;
  limits.request_time = 1500ms;
  limits.max_request_bytes = 1 << 20;
  // Each complete line is answered with "answer to " followed by the request, so the test can
  // check replies exactly.
  HostClients clients(
      listener.get(), [](const std::string& request) { return "answer to " + request; }, "refused", limits);
  std::atomic<bool> stop{false};
  // poll_once handles one round of socket activity and waits up to 100 ms, so the loop checks stop
  // about ten times a second.
  std::thread host([&] {
    while (!stop) ASSERT_TRUE(clients.poll_once(100ms, -1));
  });

  auto idle = connect_to_host_socket(dir.path() / "s.sock");
  ASSERT_TRUE(idle);
  ASSERT_EQ(::send(*idle, "{\"half", 6, 0), 6);  // and never the rest
  auto flood = connect_to_host_socket(dir.path() / "s.sock");
  ASSERT_TRUE(flood);
  // Forty blocks of 64 KiB make 2.5 MiB, well over the 1 MiB cap. MSG_NOSIGNAL turns a send on a
  // dropped connection into an error that ends the loop, instead of SIGPIPE ending the test.
  std::thread flooding([fd = *flood] {
    std::string block(64 << 10, 'x');
    for (int i = 0; i < 40; ++i)
      if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
  });

  // Well inside the idle client's time, the next client is answered.
  for (int round = 0; round < 3; ++round) {
    // Each ping must be answered within 1000 ms, inside the idle client's 1.5 s, so the idle and
    // flooding clients cannot be holding up the host.
    auto next = connect_to_host_socket(dir.path() / "s.sock");
    ASSERT_TRUE(next);
    ASSERT_TRUE(write_line(*next, "ping"));
    auto answer = read_line(*next, 1000ms);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, "answer to ping");
    ::close(*next);
  }
  // Neither the flooding client nor the idle one gets an answer: both are dropped.
  flooding.join();
  // Waiting 3000 ms outlasts the 1.5 s request time, so by then the idle client has been dropped.
  // read_line fails on the closed connection rather than returning an answer.
  EXPECT_FALSE(read_line(*flood, 3000ms));
  EXPECT_FALSE(read_line(*idle, 3000ms));
  // Only the three pings were answered. After the host stops, no client is still waiting.
  EXPECT_EQ(clients.answered(), 3u);
  stop = true;
  host.join();
  EXPECT_EQ(clients.waiting(), 0u);
  ::close(*idle);
  ::close(*flood);
}

TEST(ChromiumLaunch, HeadedOnlyWhereSomeoneCanSee) {
  // With no setting, the browser runs headless unless the second argument is true. "1" forces
  // headless and "0" forces a window. "yes" with true still gives a window.
  EXPECT_TRUE(choose_headless(std::nullopt, false));
  EXPECT_FALSE(choose_headless(std::nullopt, true));
  EXPECT_TRUE(choose_headless("1", true));
  EXPECT_FALSE(choose_headless("0", false));
  EXPECT_FALSE(choose_headless("yes", true));

  ChromiumSettings settings;
  settings.profile = "/home/u/.config/ruvo-partwell/chromium";
  // The browser is driven over a pipe, never a debugging port, and the profile directory is passed
  // as --user-data-dir.
  auto argv = chromium_argv(settings);
  auto has = [&](const std::string& arg) { return std::find(argv.begin(), argv.end(), arg) != argv.end(); };
  EXPECT_TRUE(has("--remote-debugging-pipe"));
  EXPECT_TRUE(has("--headless"));
  EXPECT_TRUE(has("--user-data-dir=/home/u/.config/ruvo-partwell/chromium"));
  for (const auto& arg : argv) EXPECT_EQ(arg.find("--remote-debugging-port"), std::string::npos) << arg;
}

// prepare_profile_folder creates the missing parent folders with mode 0700. Called again after the
// mode has been loosened to 0755, it sets 0700 again.
TEST(ChromiumLaunch, ProfileFolderIsMadePrivate) {
  test::TempDir dir;
  fs::path profile = dir.path() / "cfg" / "chromium";
  ASSERT_TRUE(prepare_profile_folder(profile));
  struct stat st {};
  ASSERT_EQ(::stat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(profile.c_str(), 0755);
  ASSERT_TRUE(prepare_profile_folder(profile));
  ASSERT_EQ(::stat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The other end of a debugging pipe, played by the test.
struct PipePeer {
  // to_us carries what the fake browser sends to DevtoolsPipe, and from_us carries what
  // DevtoolsPipe writes. The pipe gets from_us[1] to write and to_us[0] to read.
  int to_us[2], from_us[2];
  std::unique_ptr<DevtoolsPipe> pipe;
  PipePeer() {
    EXPECT_EQ(::pipe(to_us), 0);
    EXPECT_EQ(::pipe(from_us), 0);
    pipe = std::make_unique<DevtoolsPipe>(from_us[1], to_us[0]);
  }
  ~PipePeer() {
    // The pipe object is reset before the test closes its own ends.
    pipe.reset();
    ::close(to_us[1]);
    ::close(from_us[0]);
  }
  void say(const std::string& bytes) { ASSERT_EQ(::write(to_us[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // A single read of up to 4096 bytes, so each request must arrive in one piece. EOF or an error
  // gives an empty string.
  std::string heard() {
    char buf[4096];
    ssize_t got = ::read(from_us[0], buf, sizeof buf);
    return got > 0 ? std::string(buf, got) : std::string();
  }
};

// Messages are JSON ending in a NUL byte. While call waits for its own id, incoming events go to
// the handler. A handler that returns false leaves the event queued for next_event, and an answer
// with an id nobody asked for (0 here) is ignored.
TEST(DevtoolsPipe, MatchesAnswersAndKeepsEvents) {
  PipePeer peer;
  std::vector<std::string> seen;
  peer.pipe->on_event([&](const Json& e) {
    seen.push_back(e.value("method", ""));
    // Fetch.requestPaused returns false and stays queued. Page.loadEventFired returns true and is
    // dropped.
    return e.value("method", "") != "Fetch.requestPaused";  // keep the rest queued
  });
  std::thread browser([&] {
    std::string request = peer.heard();
    EXPECT_EQ(request.back(), '\0');
    auto message = parse_json(request.substr(0, request.size() - 1));
    EXPECT_EQ(message->value("method", ""), "Runtime.evaluate");
    EXPECT_EQ(message->value("sessionId", ""), "S1");
    // An event, an answer to an older id and the answer, split mid-message.
    std::string id = std::to_string(message->value("id", 0));
    std::string stream = std::string(R"({"method":"Fetch.requestPaused","params":{}})") + '\0' +
                         R"({"method":"Page.loadEventFired","params":{}})" + '\0' + R"({"id":0,"result":{}})" + '\0' +
                         R"({"id":)" + id + R"(,"result":{"result":{"value":42}}})" + '\0';
    // Cutting at byte 30 ends inside the first event, and the 50 ms pause makes the rest arrive in
    // a later read, so the pipe has to reassemble messages across reads.
    peer.say(stream.substr(0, 30));
    std::this_thread::sleep_for(50ms);
    peer.say(stream.substr(30));
  });
  auto answer = peer.pipe->call("Runtime.evaluate", {{"expression", "6*7"}}, "S1", 5s);
  browser.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["value"], 42);
  EXPECT_EQ(seen, (std::vector<std::string>{"Fetch.requestPaused", "Page.loadEventFired"}));
  // Exactly one event was kept. With a 0 ms wait, next_event returns at once and comes back empty
  // the second time.
  auto kept = peer.pipe->next_event(0ms);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value("method", ""), "Fetch.requestPaused");
  EXPECT_FALSE(peer.pipe->next_event(0ms));
}

TEST(DevtoolsPipe, ErrorsTimeoutsAndAClosedBrowser) {
  PipePeer peer;
  std::thread browser([&] {
    // c_str() stops at the trailing NUL, so parse_json sees only the JSON text.
    auto message = parse_json(peer.heard().substr(0, std::string::npos).c_str());
    peer.say(R"({"id":)" + std::to_string(message->value("id", 0)) + R"(,"error":{"code":-32000,"message":"No target"}})" +
             std::string(1, '\0'));
  });
  auto failed = peer.pipe->call("Target.activateTarget", {{"targetId", "x"}}, "", 5s);
  browser.join();
  ASSERT_FALSE(failed);
  // A protocol error becomes a failure that reads "method: message".
  EXPECT_EQ(failed.error().message(), "Target.activateTarget: No target");

  // No answer is ever sent here, so the 100 ms limit runs out.
  auto slow = peer.pipe->call("Browser.getVersion", Json::object(), "", 100ms);
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().message().find("did not answer in time"), std::string::npos);

  ::close(peer.to_us[1]);
  // Closing the only write end gives the pipe EOF. Reopening /dev/null into to_us[1] leaves the
  // destructor a valid descriptor to close.
  peer.to_us[1] = ::open("/dev/null", O_WRONLY);
  auto gone = peer.pipe->call("Browser.getVersion", Json::object(), "", 2s);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message().find("gone away"), std::string::npos);
  EXPECT_TRUE(peer.pipe->closed());
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

TEST(LocalBridge, NoHostMeansNoWindowWithoutStartingABrowser) {
  // The runtime folder points at an empty temporary directory, so no browser host is running. The
  // host program path does not exist, so any attempt to start it fails.
  test::TempDir dir;
  ::setenv("PARTWELL_RUNTIME_DIR", dir.path().c_str(), 1);
  // A program that would fail loudly if anyone tried to start it as the host.
  ::setenv("PARTWELL_BROWSER_HOST", "/nonexistent/host", 1);
  // browser_eval and browser_list_tabs answer without starting a host: the eval reports
  // session_not_found and the tab list is empty. browser_open_window alone tries to start the
  // host, so only it fails with "starting the browser host".
  auto eval = run_local_bridge({"ruvo-desktop", "browser_eval", R"({"sessionId":"ruvo-partwell-dashboard","expr":"1"})"});
  ASSERT_TRUE(eval);
  EXPECT_NE(eval->exit_code, 0);
  EXPECT_EQ(parse_json(eval->out)->value("errorCode", ""), "session_not_found");
  EXPECT_NE(eval->err.find("no open window for session \"ruvo-partwell-dashboard\""), std::string::npos);
  auto tabs = run_local_bridge({"ruvo-desktop", "browser_list_tabs", R"({"sessionId":"x"})"});
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->out, R"({"tabs":[]})");
  auto opened = run_local_bridge({"ruvo-desktop", "browser_open_window", R"({"sessionId":"x","url":"about:blank"})"});
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->exit_code, 0);
  EXPECT_NE(opened->err.find("starting the browser host"), std::string::npos) << opened->err;
  ::unsetenv("PARTWELL_BROWSER_HOST");
  ::unsetenv("PARTWELL_RUNTIME_DIR");
}

}  // namespace
}  // namespace pw
