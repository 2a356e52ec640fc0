// The agent's skill: SKILL.md and the playbooks, compiled into the program
// from skill/ and written out by `install`.
#pragma once

#include <string_view>
#include <vector>

namespace pw {

struct SkillFile {
  std::string_view path;  // relative to the skill folder, e.g. "playbooks/jst.md"
  std::string_view text;  // the exact bytes written
};

// SKILL.md itself.
const SkillFile& skill_main_file();
// The eleven playbooks, in the order `install` writes them.
const std::vector<SkillFile>& skill_playbooks();

// Lines as an editor counts them: a last line without a newline still counts.
std::size_t count_lines(std::string_view text);

}  // namespace pw
