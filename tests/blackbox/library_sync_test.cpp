// Two engineers share one library through a bare git repository in the
// sandbox: the real program and the real git, both orders and at the same
// time, and a sync killed at random moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "core/process.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

using ::testing::HasSubstr;

std::string git(const fs::path& dir, std::vector<std::string> args, int* status = nullptr) {
  std::vector<std::string> argv{"git", "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_captured(argv);
  if (!r) throw std::runtime_error("git did not start");
  if (status) *status = r->exit_code;
  else EXPECT_EQ(r->exit_code, 0) << "git " << args.front() << ": " << r->err;
  return r->out + r->err;
}

fs::path make_remote(const Sandbox& box) {
  fs::path remote = box.root() / "team.git";
  fs::create_directories(remote);
  git(remote, {"init", "-q", "--bare", "-b", "main"});
  return remote;
}

// Every file of a library as the team sees it: the repository itself, lock
// files and half-written files left out.
std::map<std::string, std::string> library_files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && name == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    if (name.front() == '.' && (name.ends_with(".lock") || name.find(".tmp-") != std::string::npos)) continue;
    files[fs::relative(it->path(), root).string()] = slurp(it->path());
  }
  return files;
}

void expect_clean(const std::map<std::string, std::string>& files, const std::vector<fs::path>& repos) {
  for (const auto& [path, content] : files) {
    EXPECT_EQ(content.find("<<<<<<<"), std::string::npos) << path;
    EXPECT_EQ(content.find(">>>>>>>"), std::string::npos) << path;
  }
  for (const auto& repo : repos) {
    int status = 0;
    std::string said = git(repo, {"fsck", "--no-progress", "--strict"}, &status);
    EXPECT_EQ(status, 0) << repo << ": " << said;
  }
}

Json entry(std::uint64_t at, const std::string& source, const std::string& outcome) {
  return Json{{"at", at}, {"source", source}, {"outcome", outcome}, {"note", nullptr}};
}

void write_json(const Sandbox& box, const std::string& mpn, const std::string& name, const Json& value) {
  box.write_chip_file(mpn, name, to_pretty_json(value) + "\n");
}

Json read_json(const Sandbox& box, const std::string& mpn, const std::string& name) {
  return parse_json(slurp(box.chip_dir(mpn) / name)).value_or(Json());
}

void append_ledger(const Sandbox& box, const std::string& mpn, const Json& e) {
  Json info = read_json(box, mpn, "info.json");
  if (!info.is_object()) info = Json{{"mpn", mpn}};
  info["fetched_via_chain"].push_back(e);
  write_json(box, mpn, "info.json", info);
}

RunResult sync(const Sandbox& box) {
  RunResult r = box.run({"library", "sync"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return r;
}

// Each engineer sources chip X1 on their own: different ledgers,
// provenance, fetch logs and STEP models.
void source_x1(const Sandbox& box, const std::string& who, std::uint64_t at, const std::string& origin) {
  write_json(box, "X1", "info.json",
             Json{{"mpn", "X1"},
                  {"description", "from " + who},
                  {"fetched_via_chain", Json::array({entry(at, "manufacturer", "attempted"),
                                                     entry(at + 1, origin, "OK")})}});
  box.write_chip_file("X1", "X1.step", "ISO-10303-21;\n/* the model " + who + " found */\n");
  write_json(box, "X1", "X1-file-provenance.json",
             Json{{"X1.step", {{"discovery_source", origin}, {"content_origin", origin}, {"url", ""}, {"fetched_at", at}}}});
  write_json(box, "X1", "X1-fetch-log.json",
             Json::array({Json{{"at", at}, {"target", "X1.step"}, {"src_path", "/dl/" + who}, {"size_bytes", 10},
                               {"magic_ok", true}}}));
}

enum class Order { AFirst, BFirst, Together };

class TwoEngineers : public ::testing::TestWithParam<Order> {};

TEST_P(TwoEngineers, BothLibrariesEndIdenticalWithNothingLost) {
  Sandbox a, b;
  fs::path remote = make_remote(a);

  source_x1(a, "A", 100, "snapmagic");
  a.write_chip_file("X1", "X1.kicad_sym", "(kicad_symbol_lib)\n");
  a.write_chip_file("X1", "X1.ultralibrarian.kicad_sym", "(kicad_symbol_lib ul)\n");
  source_x1(b, "B", 200, "mouser");
  b.write_chip_file("Y1", "Y1.pdf", "%PDF-1.7 B\n");

  RunResult shared_a = a.run({"library", "share", remote.string()});
  ASSERT_EQ(shared_a.exit_code, 0) << shared_a.out << shared_a.err;
  EXPECT_THAT(shared_a.out, HasSubstr("OK: library shared with"));
  // B's library already holds X1: its share merges the two histories.
  RunResult shared_b = b.run({"library", "share", remote.string()});
  ASSERT_EQ(shared_b.exit_code, 0) << shared_b.out << shared_b.err;
  EXPECT_THAT(shared_b.out, HasSubstr("OK: received X1"));
  EXPECT_THAT(shared_b.out, HasSubstr("this side keeps the name"));
  sync(a);

  // Second round: A drops a variant and records more; B edits the record.
  fs::remove(a.chip_dir("X1") / "X1.ultralibrarian.kicad_sym");
  append_ledger(a, "X1", entry(300, "digikey", "empty"));
  Json info = read_json(b, "X1", "info.json");
  info["description"] = "B's words";
  info["package"] = "QFN-16";
  write_json(b, "X1", "info.json", info);
  append_ledger(b, "X1", entry(310, "arrow", "404"));

  switch (GetParam()) {
    case Order::AFirst: sync(a), sync(b), sync(a); break;
    case Order::BFirst: sync(b), sync(a), sync(b); break;
    case Order::Together: {
      std::thread other([&] { sync(b); });
      sync(a);
      other.join();
      sync(a), sync(b), sync(a);
      break;
    }
  }

  auto files_a = library_files(a.library()), files_b = library_files(b.library());
  EXPECT_EQ(files_a, files_b);
  // The ledger is the union of everything either engineer recorded.
  Json ledger = read_json(a, "X1", "info.json")["fetched_via_chain"];
  std::vector<std::uint64_t> times;
  for (const auto& e : ledger) times.push_back(e["at"].get<std::uint64_t>());
  EXPECT_EQ(times, (std::vector<std::uint64_t>{100, 101, 200, 201, 300, 310}));
  Json merged_info = read_json(a, "X1", "info.json");
  EXPECT_EQ(merged_info["description"], "B's words");
  EXPECT_EQ(merged_info["package"], "QFN-16");
  // The first description conflict left the other value on record.
  ASSERT_TRUE(merged_info["sync_conflicts"].is_array());
  EXPECT_EQ(merged_info["sync_conflicts"][0]["key"], "description");
  // Both STEP models: one keeps the name, the other is a per-origin variant
  // with its provenance.
  std::string step = files_a["X1/X1.step"];
  std::string variant_name = step.find("A found") != std::string::npos ? "X1/X1.mouser.step" : "X1/X1.snapmagic.step";
  ASSERT_TRUE(files_a.count(variant_name)) << variant_name;
  EXPECT_NE(files_a[variant_name], step);
  Json provenance = read_json(a, "X1", "X1-file-provenance.json");
  EXPECT_TRUE(provenance.contains(fs::path(variant_name).filename().string())) << provenance.dump();
  EXPECT_EQ(read_json(a, "X1", "X1-fetch-log.json").size(), 2u);
  EXPECT_FALSE(files_a.count("X1/X1.ultralibrarian.kicad_sym"));
  EXPECT_TRUE(files_a.count("Y1/Y1.pdf"));
  expect_clean(files_a, {a.library(), b.library(), remote});

  RunResult status = a.run({"library", "status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_THAT(status.out, HasSubstr("to send: 0 chips"));
  EXPECT_THAT(status.out, HasSubstr("to receive (as of the last fetch): 0 chips"));
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoEngineers, ::testing::Values(Order::AFirst, Order::BFirst, Order::Together),
                         [](const auto& info) {
                           switch (info.param) {
                             case Order::AFirst: return std::string("AFirst");
                             case Order::BFirst: return std::string("BFirst");
                             default: return std::string("Together");
                           }
                         });

TEST(LibrarySync, StatusSaysWhatASyncWouldCarry) {
  Sandbox a, b;
  fs::path remote = make_remote(a);
  RunResult before = a.run({"library", "status"});
  EXPECT_THAT(before.out, HasSubstr("is not shared"));
  RunResult unshared = a.run({"library", "sync"});
  EXPECT_EQ(unshared.exit_code, 1);
  EXPECT_THAT(unshared.err, HasSubstr("ruvo-partwell library share"));

  a.write_chip_file("X1", "X1.pdf", "%PDF-1.7\n");
  ASSERT_EQ(a.run({"library", "share", remote.string()}).exit_code, 0);
  ASSERT_EQ(b.run({"library", "share", remote.string()}).exit_code, 0);
  a.write_chip_file("X2", "X2.pdf", "%PDF-1.7\n");
  append_ledger(a, "X1", entry(5, "mouser", "empty"));
  RunResult status = a.run({"library", "status"});
  EXPECT_THAT(status.out, HasSubstr("to send: 2 chips"));
  EXPECT_THAT(status.out, HasSubstr("X2 (changed since the last sync)"));
  RunResult synced = sync(a);
  EXPECT_THAT(synced.out, HasSubstr("OK: committed X1: added info.json; 1 ledger entry"));
  EXPECT_EQ(git(a.library(), {"log", "-1", "--format=%s", "--", "X2"}), "X2: added X2.pdf\n");
  // The sync left git's cache of untracked files behind: a file new in a
  // folder that cache already knows still shows.
  a.write_chip_file("X1", "X1.step", "ISO-10303-21;\n");
  EXPECT_THAT(a.run({"library", "status"}).out, HasSubstr("X1 (changed since the last sync)"));
  git(b.library(), {"fetch", "-q", "origin"});
  RunResult incoming = b.run({"library", "status"});
  EXPECT_THAT(incoming.out, HasSubstr("to receive (as of the last fetch): 2 chips"));
  RunResult received = sync(b);
  EXPECT_THAT(received.out, HasSubstr("OK: received X2: added X2.pdf"));
  EXPECT_THAT(received.out, HasSubstr("OK: received X1: added info.json; 1 new ledger entry"));
}

TEST(LibrarySync, TheMergeDriverMergesOneFileAndNeverWritesMarkers) {
  Sandbox box;
  fs::path dir = box.root() / "merge";
  auto files = [&](const std::string& base, const std::string& ours, const std::string& theirs) {
    box.write(dir / "O", base), box.write(dir / "A", ours), box.write(dir / "B", theirs);
  };
  auto driver = [&](const std::string& path) {
    return box.run({"merge-file", (dir / "O").string(), (dir / "A").string(), (dir / "B").string(), path});
  };
  // A record: clean, the ledger is the union.
  files(R"({"fetched_via_chain":[]})", R"({"fetched_via_chain":[{"at":1,"source":"mouser","outcome":"empty","note":null}]})",
        R"({"fetched_via_chain":[{"at":2,"source":"arrow","outcome":"OK","note":null}]})");
  EXPECT_EQ(driver("X1/info.json").exit_code, 0);
  EXPECT_EQ(parse_json(slurp(dir / "A"))->at("fetched_via_chain").size(), 2u);
  // Unreadable: a conflict, this side stays, both are kept aside in the work tree.
  fs::create_directories(box.root() / "X1");
  files("{}", R"({"a":1})", "{broken");
  fs::current_path(box.root());
  RunResult conflict = driver("X1/stock.json");
  EXPECT_EQ(conflict.exit_code, 1);
  EXPECT_EQ(slurp(dir / "A"), R"({"a":1})");
  int aside = 0;
  for (const auto& e : fs::directory_iterator(box.root() / "X1"))
    aside += e.path().filename().string().rfind("stock.json.sync-conflict-", 0) == 0;
  EXPECT_EQ(aside, 2);
  // Two different models: this side stays, the other is kept beside it.
  files("", "ISO-10303-21; A", "ISO-10303-21; B");
  EXPECT_EQ(driver("X1/X1.step").exit_code, 0);
  EXPECT_EQ(slurp(dir / "A"), "ISO-10303-21; A");
  bool kept = false;
  for (const auto& e : fs::directory_iterator(box.root() / "X1"))
    kept = kept || (e.path().extension() == ".step" && slurp(e.path()) == "ISO-10303-21; B");
  EXPECT_TRUE(kept);
  fs::current_path(PARTWELL_SOURCE_DIR);
}

// A child of ours with exactly the sandbox's environment, to be killed.
pid_t start(const Sandbox& box, const std::vector<std::string>& args) {
  std::vector<std::string> argv{PARTWELL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (const auto& [k, v] : box.environment()) env.push_back(k + "=" + v);
  pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, so a test can end it with the git children it started.
    ::setpgid(0, 0);
    std::vector<char*> cargv, cenv;
    for (auto& s : argv) cargv.push_back(s.data());
    for (auto& s : env) cenv.push_back(s.data());
    cargv.push_back(nullptr), cenv.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  return pid;
}

// The children a process runs now (its git commands), as far as /proc says.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list(fmt::format("/proc/{0}/task/{0}/children", pid));
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// How a round's sync is stopped: the program alone (its git children run on
// to their end), the whole group (git dies mid-write, leaving its lock files
// and half-written objects), or only the git child it waits for.
enum class Kill { Program, Group, GitChild };

TEST(LibrarySync, ASyncKilledAtAnyMomentIsCompletedByTheNext) {
  Sandbox a, b;
  fs::path remote = make_remote(a);
  source_x1(a, "A", 100, "snapmagic");
  ASSERT_EQ(a.run({"library", "share", remote.string()}).exit_code, 0);
  ASSERT_EQ(b.run({"library", "share", remote.string()}).exit_code, 0);

  std::mt19937 random(27);
  constexpr int kRounds = 10;
  std::size_t entries = 2;
  for (int round = 0; round < kRounds; ++round) {
    std::string mine = "A" + std::to_string(round), theirs = "B" + std::to_string(round);
    a.write_chip_file(mine, mine + ".step", "ISO-10303-21; " + mine);
    append_ledger(a, "X1", entry(1000 + round, "mouser", "empty"));
    b.write_chip_file(theirs, theirs + ".pdf", "%PDF " + theirs);
    append_ledger(b, "X1", entry(2000 + round, "arrow", "OK"));
    entries += 2;
    sync(b);
    const Kill kill = static_cast<Kill>(round % 3);
    pid_t pid = start(a, {"library", "sync"});
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
    if (kill == Kill::Program) {
      ::kill(pid, SIGKILL);
    } else if (kill == Kill::Group) {
      ::kill(-pid, SIGKILL);
    } else {
      // The first git child that shows up within a while; the sync then
      // fails on its own, or ends before one showed.
      for (int tries = 0; tries < 200; ++tries) {
        auto children = children_of(pid);
        if (!children.empty()) {
          ::kill(children.front(), SIGKILL);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Whatever the killed run left (a git still finishing included), the next
    // sync completes it.
    RunResult next = sync(a);
    if (next.exit_code != 0) break;
  }
  sync(b), sync(a);
  auto files_a = library_files(a.library()), files_b = library_files(b.library());
  EXPECT_EQ(files_a, files_b);
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_TRUE(files_a.count("A" + std::to_string(round) + "/A" + std::to_string(round) + ".step")) << round;
    EXPECT_TRUE(files_a.count("B" + std::to_string(round) + "/B" + std::to_string(round) + ".pdf")) << round;
  }
  EXPECT_EQ(read_json(a, "X1", "info.json")["fetched_via_chain"].size(), entries);
  expect_clean(files_a, {a.library(), b.library(), remote});
}

// A reader of the library during a sync that brings changed files: each
// read finds a file whole, either as it was or as the sync leaves it, and a
// file both sides hold never goes missing on the way.
TEST(LibrarySync, ReadersSeeEachFileOldOrNewWhileASyncMerges) {
  Sandbox a, b;
  fs::path remote = make_remote(a);
  source_x1(a, "A", 100, "snapmagic");
  ASSERT_EQ(a.run({"library", "share", remote.string()}).exit_code, 0);
  ASSERT_EQ(b.run({"library", "share", remote.string()}).exit_code, 0);

  // B replaces the model with a large one, records more and adds chips; A
  // records something of its own, so its sync merges.
  b.write_chip_file("X1", "X1.step", "ISO-10303-21;\n" + std::string(4 << 20, 'b'));
  append_ledger(b, "X1", entry(500, "arrow", "OK"));
  for (int i = 0; i < 20; ++i) b.write_chip_file("N" + std::to_string(i), "N.pdf", "%PDF " + std::to_string(i));
  sync(b);
  append_ledger(a, "X1", entry(600, "mouser", "empty"));

  const std::vector<fs::path> watched{a.chip_dir("X1") / "X1.step", a.chip_dir("X1") / "info.json",
                                      a.chip_dir("X1") / "X1-file-provenance.json"};
  std::map<fs::path, std::string> before;
  for (const auto& file : watched) before[file] = slurp(file);
  std::map<fs::path, std::set<std::string>> seen;
  std::atomic<bool> done{false};
  int reads = 0, missing = 0;
  std::thread reader([&] {
    while (!done) {
      for (const auto& file : watched) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
          ++missing;
          continue;
        }
        seen[file].insert(std::string(std::istreambuf_iterator<char>(in), {}));
        ++reads;
      }
    }
  });
  RunResult synced = sync(a);
  done = true;
  reader.join();
  EXPECT_THAT(synced.out, HasSubstr("OK: received X1"));
  EXPECT_GT(reads, 0);
  EXPECT_EQ(missing, 0);
  for (const auto& file : watched) {
    const std::string after = slurp(file);
    for (const auto& content : seen[file])
      EXPECT_TRUE(content == before[file] || content == after)
          << file << ": a read found " << content.size() << " bytes, neither the old file nor the new";
  }
  EXPECT_EQ(slurp(a.chip_dir("X1") / "X1.step").size(), (4u << 20) + 14);
  EXPECT_EQ(read_json(a, "X1", "info.json")["fetched_via_chain"].size(), 4u);
}

}  // namespace
}  // namespace pw::test
