// Bundles and folders built to hurt: members that are links to the user's
// secrets, bombs, names that climb out of the extraction folder. Nothing
// outside the bundle may reach the library, a refused member must not stop
// the good ones, and no extraction folder may be left behind.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include "support/background_program.h"
#include "support/fixture_files.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

// A Unix mode whose file-type bits mark a symbolic link, set on a zip entry so that the entry's
// content is read as a link target path.
constexpr unsigned kLinkMode = 0120777;

// Extraction folders left in the sandbox's TMPDIR.
std::vector<std::string> leftovers(const Sandbox& sb) {
  std::vector<std::string> found;
  std::error_code ec;
  // The error_code overload yields no entries when the folder cannot be read; only names that
  // start with the program's prefix count as extraction folders.
  for (const auto& e : fs::directory_iterator(sb.tmp(), ec))
    if (e.path().filename().string().rfind("ruvo-partwell-", 0) == 0) found.push_back(e.path().string());
  return found;
}

// Writes a credentials file in the config folder, so a test can check that no link ever carries
// its contents into the library.
fs::path vault_with_password(const Sandbox& sb) {
  return sb.write(sb.config_dir() / "credentials.json",
                  R"([{"host":"ti","username":"me","password":"hunter2-secret"}])");
}

TEST(HostileBundle, LinkMembersAreRefusedAndNothingOfTheVaultIsServed) {
  Sandbox sb;
  fs::path vault = vault_with_password(sb);
  // Two members are links (one to the credentials file, one to a system file) and one is a real
  // STEP file, which must still be imported.
  auto zip = sb.write("in/EXF1.zip", make_zip_entries({
                                         {"EXF1.lbr", vault.string(), kLinkMode},
                                         {"passwd.kicad_sym", "/etc/passwd", kLinkMode},
                                         {"EXF1.step", step_text()},
                                     }));
  auto r = sb.run({"import", zip.string(), "--mpn", "EXF1", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  + EXF1.step\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("WARN: refused bundle member EXF1.lbr: it is a symbolic link, which is never followed\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("WARN: refused bundle member passwd.kicad_sym: it is a symbolic link"), std::string::npos);
  // Neither link target shows up in the chip folder under the member's name.
  EXPECT_FALSE(fs::exists(sb.chip_dir("EXF1") / "EXF1.lbr"));
  EXPECT_FALSE(fs::exists(sb.chip_dir("EXF1") / "EXF1.kicad_sym"));

  // And the dashboard has nothing of the vault to serve.
  BackgroundProgram server({PARTWELL_BINARY, "serve", "--port", std::to_string(sb.dashboard_port())},
                           sb.environment(), sb.root() / "output");
  // Waits until the server prints its ready line before sending requests; the error output is
  // shown if it never does.
  ASSERT_TRUE(server.wait_for_output("(open in Vantio")) << server.err();
  httplib::Client client("127.0.0.1", sb.dashboard_port());
  auto asset = client.Get("/asset/EXF1/EXF1.lbr");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 404);
  // Besides the 404, the body must not contain any of the password text.
  EXPECT_EQ(asset->body.find("hunter2"), std::string::npos);
}

TEST(HostileBundle, LinksInAnImportedFolderAreNotFollowed) {
  Sandbox sb;
  fs::path vault = vault_with_password(sb);
  sb.write("in/dir/Q1.step", step_text());
  fs::create_symlink(vault, sb.root() / "in/dir/Q1.lbr");
  // A linked folder inside the imported folder is skipped, not walked.
  fs::create_symlink("/etc", sb.root() / "in/dir/etc");  // a linked folder is not walked either
  auto r = sb.run({"import", (sb.root() / "in/dir").string(), "--mpn", "Q1", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  + Q1.step\n"), std::string::npos);
  EXPECT_NE(r.out.find("WARN: refused " + (sb.root() / "in/dir/Q1.lbr").string() +
                       ": it is a symbolic link, which is never followed\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(sb.chip_dir("Q1") / "Q1.lbr"));

  // A link given as the path itself is refused with what to do instead.
  fs::create_symlink(vault, sb.root() / "in/Q2.lbr");
  r = sb.run({"import", (sb.root() / "in/Q2.lbr").string(), "--mpn", "Q2", "--no-validate"});
  // When the argument itself is a link, the whole import fails with exit 1 instead of warning and
  // going on.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: " + (sb.root() / "in/Q2.lbr").string() +
                       " is a symbolic link, which import never follows — import the file it points to\n");
  EXPECT_FALSE(fs::exists(sb.chip_dir("Q2") / "Q2.lbr"));
}

TEST(HostileBundle, MembersNamedOutsideTheBundleAreRefusedAndTheRestImported) {
  Sandbox sb;
  // Three names escape the bundle (parent step, absolute path, a subfolder followed by two
  // parents); the last two are inside it and must be imported.
  auto zip = sb.write("in/T1.zip", make_zip({{"../T1.step", step_text()},
                                             {"/tmp/evil.kicad_mod", kicad_mod_text()},
                                             {"a/../../up.lbr", "x"},
                                             {"good/T1.kicad_sym", kicad_sym_text()},
                                             {"./T1.kicad_mod", kicad_mod_text()}}));
  auto r = sb.run({"import", zip.string(), "--mpn", "T1", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // good/T1.kicad_sym comes out under its base name, so subfolders inside the bundle are allowed.
  EXPECT_NE(r.out.find("  + T1.kicad_sym\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  + T1.kicad_mod\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("WARN: refused bundle member ../T1.step: its name leads out of the bundle (\"..\")\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("WARN: refused bundle member /tmp/evil.kicad_mod: its name is an absolute path\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("WARN: refused bundle member a/../../up.lbr:"), std::string::npos);
  EXPECT_FALSE(fs::exists(sb.chip_dir("T1") / "T1.step"));
  EXPECT_FALSE(fs::exists(sb.chip_dir("T1") / "T1.lbr"));
  // Refused members must not leave the extraction folder behind in TMPDIR.
  EXPECT_TRUE(leftovers(sb).empty());
}

// Text that deflates like real geometry does (about 3:1).
std::string step_like_text(std::size_t size) {
  std::string model = step_text();
  std::uint32_t seed = 12345;
  for (unsigned id = 1; model.size() < size; ++id) {
    seed = seed * 1103515245u + 12345u;
    model += fmt::format("#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n", id, (seed >> 8) % 100000 / 7.0,
                         (seed >> 3) % 90001 / 3.0, (seed >> 13) % 70003 / 11.0);
  }
  return model;
}

TEST(HostileBundle, BundlesOverALimitAreRefusedBeforeExtraction) {
  const std::string zeros(64 << 20, '\0');  // 64 MiB deflates to about 64 KiB: a ratio near 1000:1
  const std::string megabyte_of_zeros(1 << 20, '\0');
  // Many entries over one 1 MiB record: a few KB that would write 64 MiB.
  std::vector<ZipEntry> shared_record = {{"S0.step", megabyte_of_zeros, 0, true}};
  // Entries S1 to S63 have empty content and extra fields -1 and 0; the expected message shows the
  // program sees them as sharing S0's data.
  for (int i = 1; i < 64; ++i) shared_record.push_back({fmt::format("S{}.step", i), "", 0, false, -1, 0});
  std::vector<ZipEntry> small_zeros, honest_parts;
  // 8 members of 256 KiB of zeros each: none is large on its own, but together they expand to 8 ×
  // 262144 = 2097152 bytes, the figure the case's message expects.
  for (int i = 0; i < 8; ++i) small_zeros.push_back({fmt::format("z{}.step", i), std::string(256 << 10, '\0'), 0, true});
  // 4 × 512 KiB of point text, about 2 MiB, compresses near 3:1, so it passes the default ratio
  // limit but fails when the ratio limit is set to 2.
  for (int i = 0; i < 4; ++i) honest_parts.push_back({fmt::format("p{}.step", i), step_like_text(512 << 10), 0, true});
  struct Case {
    std::string what;
    std::vector<ZipEntry> members;
    std::pair<std::string, std::string> setting;
    std::string message;
  };
  // The member case writes 2 << 20 = 2097152 bytes against a 1 MB limit; the total case writes 2 ×
  // 700 KiB against 1 MB; the declared case lists 1 << 30 bytes, over the default 512 MB, whatever
  // the data really holds.
  const std::vector<Case> cases = {
      {"bomb", {{"B.step", zeros, 0, true}}, {}, "over the compression-ratio limit of 200:1 (setting PARTWELL_ZIP_MAX_RATIO)"},
      {"declared 1 GiB", {{"B.step", step_text(), 0, false, 1ll << 30}}, {}, "over the per-member limit of 512 MB"},
      {"member", {{"B.step", std::string(2 << 20, 'x')}}, {"PARTWELL_ZIP_MAX_MEMBER_MB", "1"},
       "expands to 2097152 bytes, over the per-member limit of 1 MB (setting PARTWELL_ZIP_MAX_MEMBER_MB)"},
      {"total", {{"a.step", std::string(700 << 10, 'x')}, {"b.step", std::string(700 << 10, 'y')}},
       {"PARTWELL_ZIP_MAX_TOTAL_MB", "1"}, "it expands to more than 1 MB, over the total limit (setting PARTWELL_ZIP_MAX_TOTAL_MB)"},
      {"count", {{"a.step", "1"}, {"b.step", "2"}, {"c.step", "3"}}, {"PARTWELL_ZIP_MAX_MEMBERS", "2"},
       "it has 3 members, over the limit of 2 (setting PARTWELL_ZIP_MAX_MEMBERS)"},
      {"entries sharing one record", shared_record, {}, "members S0.step and S1.step share their data, which no real bundle does"},
      {"two entries, one record", {{"a.kicad_sym", kicad_sym_text()}, {"b.kicad_sym", "", 0, false, -1, 0}}, {},
       "members a.kicad_sym and b.kicad_sym share their data"},
      {"small members, bomb as a whole", small_zeros, {}, "it expands to 2097152 bytes from"},
      {"whole-bundle ratio", honest_parts, {"PARTWELL_ZIP_MAX_RATIO", "2"},
       "over the compression-ratio limit of 2:1 (setting PARTWELL_ZIP_MAX_RATIO)"},
  };
  for (const Case& c : cases) {
    // A fresh sandbox per case keeps one case's setting and files out of the next.
    Sandbox sb;
    if (!c.setting.first.empty()) sb.set_env(c.setting.first, c.setting.second);
    auto zip = sb.write("in/B1.zip", make_zip_entries(c.members));
    auto r = sb.run({"import", zip.string(), "--mpn", "B1", "--no-validate"});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.err.rfind("Error: zip bundle " + zip.string() + " refused\n", 0), 0u) << c.what << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    // Unlike a refused member, a refused bundle puts nothing in the chip folder and the run fails.
    EXPECT_TRUE(fs::is_empty(sb.chip_dir("B1"))) << c.what;
    EXPECT_TRUE(leftovers(sb).empty()) << c.what;
  }
}

TEST(HostileBundle, AMemberLargerThanItsListingSaysIsCutOffAndRefused) {
  Sandbox sb;
  std::string big = step_text() + std::string(1 << 20, ' ');
  // L1.step lists 100 bytes but holds about 1 MiB; that member alone is refused and the run still
  // succeeds.
  auto zip = sb.write("in/L1.zip", make_zip_entries({{"L1.step", big, 0, true, 100}, {"L1.kicad_sym", kicad_sym_text()}}));
  auto r = sb.run({"import", zip.string(), "--mpn", "L1", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("WARN: refused bundle member L1.step: it expands beyond the size its listing declares\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  + L1.kicad_sym\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(sb.chip_dir("L1") / "L1.step"));
}

TEST(HostileBundle, NoExtractionFolderOutlivesAFailedBundle) {
  Sandbox sb;
  const std::vector<std::string> bundles = {
      make_zip({{"F.kicad_sym", html_denial_page()}}),        // a member fails its content check
      make_zip({{"inner.zip", "not a zip at all"}}),          // a nested bundle is unreadable
      "PK\x03\x04 truncated",                                  // the bundle itself is unreadable
      make_zip_entries({{"a.step", step_text(), 0, true, -1}}).substr(0, 40),  // cut short
  };
  // Every broken bundle must fail with exit 1 and leave no extraction folder, whatever step it
  // failed at.
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    auto zip = sb.write(fmt::format("in/F{}.zip", i), bundles[i]);
    auto r = sb.run({"import", zip.string(), "--mpn", "F1", "--no-validate"});
    EXPECT_EQ(r.exit_code, 1) << i << r.out;
    EXPECT_TRUE(leftovers(sb).empty()) << i;
  }
  // A large but honest bundle (a deflated 16 MB model, which compresses
  // like real geometry does) imports whole.
  std::string model = step_like_text(16u << 20);
  auto zip = sb.write("in/BIG.zip", make_zip_entries({{"BIG.step", model, 0, true}}));
  auto r = sb.run({"import", zip.string(), "--mpn", "BIG", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The imported file's size must match the source exactly, so the member was not cut short during
  // extraction.
  EXPECT_EQ(fs::file_size(sb.chip_dir("BIG") / "BIG.step"), model.size());
  EXPECT_TRUE(leftovers(sb).empty());
}

}  // namespace
}  // namespace pw::test
