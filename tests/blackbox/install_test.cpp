// install: the agent's skill written from the texts compiled into the program.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "skill/skill_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path skill_dir(const Sandbox& sb) { return sb.home() / ".claude" / "skills" / "ruvo-partwell"; }

std::size_t lines_on_disk(const std::string& text) { return count_lines(text); }

TEST(Install, WritesEveryTextByteForByteAndReportsWhatIsOnDisk) {
  Sandbox sb;
  // Files of the user's own in the folder stay as they are.
  sb.write(skill_dir(sb) / "notes.md", "mine\n");
  sb.write(skill_dir(sb) / "playbooks" / "extra.md", "mine too\n");
  sb.write(skill_dir(sb) / "SKILL.md", "hand-edited\n");

  auto r = sb.run({"install"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string main = sb.read(skill_dir(sb) / "SKILL.md");
  EXPECT_EQ(main, skill_main_file().text);
  std::size_t bytes = 0, lines = 0;
  for (const auto& p : skill_playbooks()) {
    const std::string text = sb.read(skill_dir(sb) / p.path);
    EXPECT_EQ(text, p.text) << p.path;
    bytes += text.size();
    lines += lines_on_disk(text);
  }
  std::size_t playbooks_on_disk = 0;
  for (const auto& e : fs::directory_iterator(skill_dir(sb) / "playbooks")) playbooks_on_disk += e.is_regular_file();
  EXPECT_EQ(playbooks_on_disk, 13u);  // the twelve and the user's own

  EXPECT_EQ(r.out, "OK: ruvo-partwell SKILL.md deployed to " + (skill_dir(sb) / "SKILL.md").string() + "\n" +
                       "    " + std::to_string(main.size()) + " bytes, " + std::to_string(lines_on_disk(main)) +
                       " lines\n" + "OK: 12 playbook(s) deployed to " + (skill_dir(sb) / "playbooks").string() +
                       "\n" + "    " + std::to_string(bytes) + " bytes, " + std::to_string(lines) +
                       " lines across all playbooks\n" + "\nTry `ruvo-partwell --help` to see commands.\n");
  EXPECT_EQ(sb.read(skill_dir(sb) / "notes.md"), "mine\n");
  EXPECT_EQ(sb.read(skill_dir(sb) / "playbooks" / "extra.md"), "mine too\n");

  // Again: the same files and the same report.
  auto again = sb.run({"install"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, r.out);
  EXPECT_EQ(sb.read(skill_dir(sb) / "SKILL.md"), main);
}

TEST(Install, FailsWithoutHomeOrAWritableFolder) {
  Sandbox sb;
  sb.unset_env("HOME");
  auto r = sb.run({"install"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: HOME not set\n");
  EXPECT_EQ(r.out, "");

  sb.set_env("HOME", (sb.root() / "home2").string());
  // The skills folder is a file: nothing can be created below it.
  sb.write(sb.root() / "home2" / ".claude" / "skills", "not a folder");
  r = sb.run({"install"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: "));
  EXPECT_EQ(r.out, "");
}

TEST(Install, TheTextsHaveTheSkillsStructure) {
  // Front matter and the title line of each playbook, as the agent host reads them.
  const std::string main(skill_main_file().text);
  EXPECT_EQ(main.rfind("---\nname: partwell\ndescription: ", 0), 0u);
  // The body's sections, in order.
  std::size_t at = 0;
  for (const char* heading :
       {"\n## Bones\n", "\n## Commands\n", "\n## Critical rules — these always apply\n",
        "\n## STEP + Footprint = matched pair (CRITICAL)\n", "\n## Playbook index — Read on demand\n",
        "\n## Recommending passive sizes\n", "\n## Sister tools to lean on\n", "\n## Critical gotchas (one-liners)\n",
        "\n## Two-pup-window pattern\n", "\n## See also\n"}) {
    const std::size_t found = main.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found;
  }
  // The index names every playbook, and every playbook has a title line and
  // real content.
  ASSERT_EQ(skill_playbooks().size(), 12u);
  EXPECT_EQ(skill_playbooks()[0].text.rfind("# Sourcing ladder (partwell playbook)\n", 0), 0u);
  for (const auto& p : skill_playbooks()) {
    EXPECT_THAT(main, HasSubstr("`" + std::string(p.path) + "`"));
    EXPECT_EQ(p.text.substr(0, 2), "# ") << p.path;
    EXPECT_GT(count_lines(p.text), 40u) << p.path;
  }
}

}  // namespace
}  // namespace pw::test
