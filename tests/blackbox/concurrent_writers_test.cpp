// Commands started side by side (the agent's and the dashboard's) writing the
// same records: no change may be lost, and a writer killed at any moment
// leaves every JSON file whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

using nlohmann::json;

// Eight distinct heartbeat notes; every one must show up in the chip's ledger.
const std::vector<std::string> kStages = {"mouser empty",  "digikey empty",  "arrow empty",  "lcsc empty",
                                          "mouser blocked", "digikey blocked", "arrow blocked", "lcsc blocked"};
// Three library files, each imported into the same chip at the same time.
const std::vector<std::string> kImports = {"part.lbr", "part.SchLib", "part.PcbLib"};

// Runs every job on its own thread at once and waits for all.
void run_together(const std::vector<std::function<void()>>& jobs) {
  // Threads start as they are created; joining them all means every command has ended before the
  // checks.
  std::vector<std::thread> threads;
  for (const auto& job : jobs) threads.emplace_back(job);
  for (auto& t : threads) t.join();
}

TEST(ConcurrentWriters, NoChangeIsLost) {
  Sandbox sb;
  // The project must exist before the concurrent "project add" calls.
  ASSERT_EQ(sb.run({"project", "create", "board"}).exit_code, 0);
  std::vector<fs::path> imports;
  for (const auto& name : kImports) imports.push_back(sb.write("in/" + name, "library bytes of " + name));

  // Each round runs 8 heartbeats, 3 imports, 4 project writers and 4 credential writers at once.
  // That is 16 project adds and 16 credential saves per round.
  constexpr int kRounds = 2, kProjectWriters = 4, kCredWriters = 4, kEach = 4;
  for (int round = 0; round < kRounds; ++round) {
    // A new chip each round, so each round's ledger starts empty.
    const std::string mpn = "CHIP" + std::to_string(round);
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    // Called from many threads at once, so failures are appended under the mutex.
    auto check = [&](const RunResult& r, const std::string& what) {
      if (r.exit_code == 0) return;
      std::lock_guard lock(failures_mutex);
      failures.push_back(what + ": " + r.err);
    };
    std::vector<std::function<void()>> jobs;
    for (const auto& stage : kStages)
      jobs.push_back([&, stage] { check(sb.run({"heartbeat", mpn, stage}), "heartbeat " + stage); });
    for (const auto& file : imports)
      jobs.push_back([&, file] {
        // All imports name the same chip, so their provenance and fetch-log entries compete for
        // the same files.
        check(sb.run({"import", file.string(), "--mpn", mpn, "--no-validate", "--discovery-source", "mouser"}),
              "import " + file.string());
      });
    for (int w = 0; w < kProjectWriters; ++w)
      jobs.push_back([&, w] {
        for (int i = 0; i < kEach; ++i) {
          std::string part = "P" + std::to_string(round) + "W" + std::to_string(w) + "N" + std::to_string(i);
          check(sb.run({"project", "add", "board", part}), "project add " + part);
        }
      });
    for (int w = 0; w < kCredWriters; ++w)
      jobs.push_back([&, w] {
        for (int i = 0; i < kEach; ++i) {
          std::string host = "h" + std::to_string(round) + "-" + std::to_string(w) + "-" + std::to_string(i);
          check(sb.run({"creds", "save", host, "user", "secret-" + host}), "creds save " + host);
        }
      });
    run_together(jobs);
    // The message is built only when the assertion fails, so front() is never reached on an empty
    // vector.
    ASSERT_TRUE(failures.empty()) << failures.front();

    auto info = json::parse(sb.read(sb.chip_dir(mpn) / "info.json"));
    std::set<std::string> ledger;
    // A set ignores the order of the entries; matching all eight notes shows that no heartbeat was
    // lost.
    for (const auto& e : info["fetched_via_chain"]) ledger.insert(e["note"].get<std::string>());
    EXPECT_EQ(ledger, std::set<std::string>(kStages.begin(), kStages.end())) << info.dump();

    auto provenance = json::parse(sb.read(sb.chip_dir(mpn) / (mpn + "-file-provenance.json")));
    auto log = json::parse(sb.read(sb.chip_dir(mpn) / (mpn + "-fetch-log.json")));
    // One provenance entry and one fetch-log entry per imported file: three of each.
    EXPECT_EQ(provenance.size(), kImports.size()) << provenance.dump();
    EXPECT_EQ(log.size(), kImports.size()) << log.dump();
  }

  // Read as text: each part name is looked for in quotes, not by parsing the structure.
  auto projects = sb.read(sb.config_dir() / "projects.json");
  auto vault = json::parse(sb.read(sb.config_dir() / "credentials.json"));
  for (int round = 0; round < kRounds; ++round)
    for (int w = 0; w < kProjectWriters; ++w)
      for (int i = 0; i < kEach; ++i) {
        std::string part = "P" + std::to_string(round) + "W" + std::to_string(w) + "N" + std::to_string(i);
        EXPECT_NE(projects.find("\"" + part + "\""), std::string::npos) << part;
      }
  // Every host name is distinct, so a full vault holds 2 × 4 × 4 = 32 entries.
  EXPECT_EQ(vault.size(), static_cast<std::size_t>(kRounds * kCredWriters * kEach)) << vault.dump();
}

// Starts the program without waiting for it.
pid_t start(const Sandbox& sb, const std::vector<std::string>& args) {
  // The child gets exactly the sandbox's environment, as `run` would give it.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : sb.environment()) env_text.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The binary path serves both as argv[0] and as the path passed to execve.
  std::vector<std::string> all{PARTWELL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // All vectors are built before fork, so the child only opens, dups and execs.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child's stdio is pointed at /dev/null so it cannot write into the test output. The child
    // exits with 127 if execve fails.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Temporary files carry ".tmp-" in their name, followed by the writer's pid, as parsed below.
bool is_temp(const fs::path& p) { return p.filename().string().find(".tmp-") != std::string::npos; }

TEST(ConcurrentWriters, KilledWritersLeaveNoTornFile) {
  Sandbox sb;
  ASSERT_EQ(sb.run({"project", "create", "board"}).exit_code, 0);
  auto file = sb.write("in/part.lbr", std::string(64 * 1024, 'x'));
  // A fixed seed makes the kill delays the same on every run.
  std::mt19937 random(11);
  std::set<pid_t> killed;
  constexpr int kKills = 200;
  for (int n = 0; n < kKills; ++n) {
    std::vector<std::string> args;
    // Cycles through the four writer kinds. Heartbeats step through the stages: n / 4 % 8.
    switch (n % 4) {
      case 0: args = {"heartbeat", "K1", kStages[n / 4 % kStages.size()]}; break;
      case 1: args = {"import", file.string(), "--mpn", "K1", "--no-validate", "--discovery-source", "arrow"}; break;
      case 2: args = {"project", "add", "board", "K" + std::to_string(n)}; break;
      default: args = {"creds", "save", "h" + std::to_string(n), "u", "p"}; break;
    }
    pid_t pid = start(sb, args);
    ASSERT_GT(pid, 0);
    // A delay from 0 to under 20 ms, so some writers die mid-write and others finish first.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    // kill also returns 0 for a process that has exited but not been reaped, so this set may
    // include finished writers; it serves only as an allow-list.
    if (::kill(pid, SIGKILL) == 0) killed.insert(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Finished commands after the kills: they must find every record usable.
  ASSERT_EQ(sb.run({"heartbeat", "K1", "lcsc OK"}).exit_code, 0);
  // Each writer kind must still succeed on whatever the kills left behind.
  ASSERT_EQ(sb.run({"project", "add", "board", "LAST"}).exit_code, 0);
  ASSERT_EQ(sb.run({"creds", "save", "last", "u", "p"}).exit_code, 0);

  int parsed = 0;
  for (const fs::path& root : {sb.library(), sb.config_dir()})
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const fs::path& p = entry.path();
      if (is_temp(p)) {
        // Only a killed writer may leave its temporary file behind.
        auto name = p.filename().string();
        // Adding 5 skips the five characters of ".tmp-"; std::stol then reads the pid digits that
        // follow.
        auto at = name.find(".tmp-") + 5;
        pid_t owner = static_cast<pid_t>(std::stol(name.substr(at)));
        // A leftover temporary file whose pid is not in the set points to a writer that exited
        // without cleaning up.
        EXPECT_TRUE(killed.count(owner)) << p;
        continue;
      }
      if (p.extension() != ".json") continue;
      EXPECT_NO_THROW((void)json::parse(sb.read(p))) << p;
      ++parsed;
    }
  // At least info.json, projects.json and credentials.json exist after the final three commands.
  EXPECT_GE(parsed, 3);
}

}  // namespace
}  // namespace pw::test
