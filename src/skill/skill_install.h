// `install`: writes the compiled-in skill to the agent host's skill folder.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "core/reporter.h"

namespace pw {

// Writes SKILL.md and the playbooks under `home`/.claude/skills/ruvo-partwell,
// replacing those files and leaving everything else in the folder alone, and
// reports what was written. The first failed write ends it; files written
// before stay.
Status install_skill(const std::filesystem::path& home, Reporter& out);

}  // namespace pw
