// `list` and `status` as the agent sees them.
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace pw::test {
namespace {

TEST(ListCommand, EmptyLibrary) {
  Sandbox sb;
  auto r = sb.run({"list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "library is empty (" + sb.library().string() +
                       ")\nHINT: kick off a first fetch: `ruvo-partwell fetch <MPN>`\n");
}

// notes.txt is a loose file, not a chip folder, so it is not counted: two parts. ABM8 sorts before
// TPS because 'A' is below 'T' in byte order. Each file's extension sets its mark (.step to step,
// .kicad_sym to sym, .pdf to pdf), with ✓ for present and · for absent.
TEST(ListCommand, ChipsInByteOrderWithMarks) {
  Sandbox sb;
  sb.write("library/notes.txt", "not a chip");
  sb.write_chip_file("TPS62840YBGR", "TPS62840YBGR.pdf", "%PDF-1.7");
  sb.write_chip_file("TPS62840YBGR", "TPS62840YBGR.kicad_sym", "(kicad_symbol_lib)");
  sb.write_chip_file("ABM8-16.000MHZ", "ABM8-16.000MHZ.step", "ISO-10303-21;");
  auto r = sb.run({"list"});
  EXPECT_EQ(r.exit_code, 0);
  // Each MPN is left-aligned in a 25-character field: the 14 characters of ABM8-16.000MHZ plus 11
  // spaces.
  EXPECT_EQ(r.out, "2 parts in " + sb.library().string() +
                       "\n"
                       "  ABM8-16.000MHZ           step=✓ mod=· sym=· pdf=·\n"
                       "  TPS62840YBGR             step=· mod=· sym=✓ pdf=✓\n"
                       "HINT: inspect one: `ruvo-partwell status <MPN>`\n"
                       "HINT: fetch a missing one: `ruvo-partwell fetch <MPN>`\n");
}

// An unknown MPN is not an error: exit 0 with all four marks absent.
TEST(StatusCommand, UnknownChipShowsFourMissing) {
  Sandbox sb;
  auto r = sb.run({"status", "NOPE"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "NOPE                     step=· mod=· sym=· pdf=·\n"
            "HINT: if anything is missing, fetch with `ruvo-partwell fetch NOPE`\n"
            "HINT: heartbeat any user-visible action with `ruvo-partwell heartbeat NOPE \"<stage>\"`\n");
  // Status only reads, so it must not create a folder for the chip it was asked about.
  EXPECT_FALSE(std::filesystem::exists(sb.chip_dir("NOPE")));
}

}  // namespace
}  // namespace pw::test
