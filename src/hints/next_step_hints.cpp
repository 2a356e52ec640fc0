/*
 * Maps a state key to its hint lines through one chain of comparisons. "login" and "listed" are
 * tested first, so they print with or without an MPN. Every later key needs one, and an absent MPN
 * returns before any of them is compared. A key that matches no branch prints nothing.
 */
#include "hints/next_step_hints.h"

#include "core/shell_word.h"

namespace pw {

void print_hints(Reporter& out, const std::string& key, const std::optional<std::string>& mpn) {
  if (key == "login") {
    out.hint("after sign-in, heartbeat: `ruvo-partwell heartbeat <MPN> \"logged in to <source>\"`");
    out.hint("verify rails: `ruvo-partwell selfcheck`");
  } else if (key == "listed") {
    out.hint("inspect one: `ruvo-partwell status <MPN>`");
    out.hint("fetch a missing one: `ruvo-partwell fetch <MPN>`");
  } else if (!mpn) {
    return;
  } else if (key == "status") {
    out.hint("if anything is missing, fetch with `ruvo-partwell fetch {}`", shell_word(*mpn));
    out.hint("heartbeat any user-visible action with `ruvo-partwell heartbeat {} \"<stage>\"`", shell_word(*mpn));
  } else if (key == "pulled") {
    out.hint("heartbeat: `ruvo-partwell heartbeat {} \"pulled to incoming\"`", shell_word(*mpn));
    // Unlike the line above it, this one keeps a literal <MPN> placeholder rather than the MPN.
    out.hint("import next: `ruvo-partwell import <path> --mpn <MPN>`");
  } else if (key == "fetched") {
    out.hint("heartbeat the result: `ruvo-partwell heartbeat {} imported`", shell_word(*mpn));
    out.hint("verify on disk: `ruvo-partwell status {}`", shell_word(*mpn));
  } else if (key == "imported") {
    out.hint("heartbeat: `ruvo-partwell heartbeat {} imported`", shell_word(*mpn));
    out.hint("dashboard view: `ruvo-partwell status {}`", shell_word(*mpn));
  }
}

}  // namespace pw
