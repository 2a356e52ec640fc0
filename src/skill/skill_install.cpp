/*
 * Writes the compiled-in skill under the home folder in two passes, SKILL.md and then the
 * playbooks, creating each folder first and returning the first failing Status as it came.
 */
#include "skill/skill_install.h"

#include "core/file_io.h"
#include "skill/skill_files.h"

namespace pw {

Status install_skill(const std::filesystem::path& home, Reporter& out) {
  const std::filesystem::path skill_dir = home / ".claude" / "skills" / "ruvo-partwell";
  if (auto made = make_directories(skill_dir); !made) return made;

  const SkillFile& main = skill_main_file();
  const std::filesystem::path main_path = skill_dir / main.path;
  if (auto written = write_file_atomic(main_path, main.text); !written) return written;
  out.ok("ruvo-partwell SKILL.md deployed to {}", main_path.string());
  out.line("    {} bytes, {} lines", main.text.size(), count_lines(main.text));

  const std::filesystem::path playbook_dir = skill_dir / "playbooks";
  // The playbook paths carry the "playbooks/" folder themselves, so they are joined to skill_dir,
  // and this folder must exist before the first write.
  if (auto made = make_directories(playbook_dir); !made) return made;
  std::size_t bytes = 0, lines = 0;
  for (const SkillFile& playbook : skill_playbooks()) {
    if (auto written = write_file_atomic(skill_dir / playbook.path, playbook.text); !written) return written;
    bytes += playbook.text.size();
    lines += count_lines(playbook.text);
  }
  // The counts cover the whole list, all of it written, since any failure returned above.
  out.ok("{} playbook(s) deployed to {}", skill_playbooks().size(), playbook_dir.string());
  out.line("    {} bytes, {} lines across all playbooks", bytes, lines);
  out.blank();
  out.line("Try `ruvo-partwell --help` to see commands.");
  return success();
}

}  // namespace pw
