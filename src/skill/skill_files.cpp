/*
 * Pairs each compiled-in skill text with its install path, keeping the pairs in function-local
 * statics so every call returns a reference to the same object, and counts lines for the install
 * report.
 */
#include "skill/skill_files.h"

#include <algorithm>

namespace pw::skill_text {
extern const std::string_view skill_md;
extern const std::string_view playbook_sourcing_ladder_md;
extern const std::string_view playbook_manufacturer_direct_md;
extern const std::string_view playbook_ultra_librarian_md;
extern const std::string_view playbook_snapmagic_md;
extern const std::string_view playbook_mouser_cse_md;
extern const std::string_view playbook_digikey_models_md;
extern const std::string_view playbook_credentials_and_logins_md;
extern const std::string_view playbook_ruvo_desktop_api_md;
extern const std::string_view playbook_handoff_and_watching_md;
extern const std::string_view playbook_jst_md;
extern const std::string_view playbook_jst_email_retrieval_md;
extern const std::string_view playbook_validation_md;
}  // namespace pw::skill_text

namespace pw {

const SkillFile& skill_main_file() {
  // Built on the first call; the reference stays valid for the rest of the program.
  static const SkillFile file{"SKILL.md", skill_text::skill_md};
  return file;
}

const std::vector<SkillFile>& skill_playbooks() {
  using namespace skill_text;
  // Paths include the "playbooks/" folder, and the list order is the order install writes and
  // counts them; a new playbook needs both its extern declaration above and an entry here.
  static const std::vector<SkillFile> files{
      {"playbooks/sourcing-ladder.md", playbook_sourcing_ladder_md},
      {"playbooks/manufacturer-direct.md", playbook_manufacturer_direct_md},
      {"playbooks/ultra-librarian.md", playbook_ultra_librarian_md},
      {"playbooks/snapmagic.md", playbook_snapmagic_md},
      {"playbooks/mouser-cse.md", playbook_mouser_cse_md},
      {"playbooks/digikey-models.md", playbook_digikey_models_md},
      {"playbooks/credentials-and-logins.md", playbook_credentials_and_logins_md},
      {"playbooks/ruvo-desktop-api.md", playbook_ruvo_desktop_api_md},
      {"playbooks/handoff-and-watching.md", playbook_handoff_and_watching_md},
      {"playbooks/jst.md", playbook_jst_md},
      {"playbooks/jst-email-retrieval.md", playbook_jst_email_retrieval_md},
      {"playbooks/validation.md", playbook_validation_md},
  };
  return files;
}

std::size_t count_lines(std::string_view text) {
  // E.g. "a\nb" has one newline plus an unterminated last line, so 2; "a\nb\n" is also 2; "" is 0
  // and "\n" is 1.
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace pw
