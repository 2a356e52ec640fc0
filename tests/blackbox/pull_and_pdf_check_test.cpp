// `pull` through a stand-in desktop, and `pdf-check` with and without --repair.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

using nlohmann::json;

TEST(Pull, BringsTheFileFromTheDesktopAndImportsIt) {
  Sandbox sb;
  sb.desktop_serves_pull_file();
  sb.write(sb.desktop_dir() / "ul_TPS62840YBGR.zip",
           make_zip({{"a.kicad_sym", kicad_sym_text()}, {"a.kicad_mod", kicad_mod_text()}}));
  // No --mpn is passed; the chip directory expected below is the archive name without its ul_
  // prefix and .zip, TPS62840YBGR.
  auto r = sb.run({"pull", "ul_TPS62840YBGR.zip", "--no-validate", "--discovery-source", "digikey"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto incoming = sb.root() / "incoming";
  // rfind at position 0 only matches at the start, so the output must begin with these five lines
  // while later lines, such as the heartbeat hint, may follow.
  EXPECT_EQ(r.out.rfind("pulling ul_TPS62840YBGR.zip → " + incoming.string() + "\n"
                        "pulled to " + (incoming / "ul_TPS62840YBGR.zip").string() + "\n"
                        "imported into " + sb.chip_dir("TPS62840YBGR").string() + "\n"
                        "  + TPS62840YBGR.kicad_mod\n"
                        "  + TPS62840YBGR.kicad_sym\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("HINT: heartbeat: `ruvo-partwell heartbeat TPS62840YBGR \"pulled to incoming\"`\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(sb.chip_dir("TPS62840YBGR") / "TPS62840YBGR.unknown.kicad_sym"));
  auto calls = sb.standin_calls("ruvo-desktop");
  bool pulled = false;
  for (const auto& c : calls) pulled = pulled || (!c.empty() && c[0] == "pull_file");
  EXPECT_TRUE(pulled);
}

TEST(Pull, AReplyWithoutAPathFails) {
  Sandbox sb;
  sb.add_standin("ruvo-desktop");
  // The empty files list leaves the program no path to import, so it exits 1 and quotes the raw
  // reply.
  sb.standin_rule(desktop_rule("pull_file").out(R"({"files":[]})"));
  sb.set_env("PARTWELL_BROWSER", "pup");
  auto r = sb.run({"pull", "C:\\Users\\me\\Downloads\\x.zip", "--mpn", "X1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: pull_file returned no path: {\"files\":[]}\n");
}

TEST(PdfCheck, ReportsRepairsAndBlamesTheDeliveringSource) {
  Sandbox sb;
  // Three chips hold a .pdf (GOOD1, BAD1, BAD2) and NOPDF holds none, which gives the 1/3 and the
  // one chip without a PDF below.
  sb.write_chip_file("GOOD1", "GOOD1.pdf", make_pdf(2));  // a real PDF, however short
  sb.write_chip_file("NOPDF", "info.json", "{}");
  std::string html = "<!DOCTYPE html>\n<html><head><title>Just a moment...</title></head></html>";
  sb.write_chip_file("BAD1", "BAD1.pdf", html);
  sb.write_chip_file("BAD1", "info.json", R"({"fetched_via_chain":[
      {"source":"snapmagic","outcome":"OK","note":null,"at":1},
      {"source":"mouser","outcome":"empty","note":null,"at":2}]})");
  // Three bytes that stop short of the %PDF- magic count as bogus too, though they are not HTML.
  sb.write_chip_file("BAD2", "BAD2.pdf", "%PD");
  sb.write_chip_file("BAD2", "info.json", R"({"fetched_via_chain":[{"source":"ruvo-wiki","outcome":"OK","note":null,"at":1}]})");

  auto r = sb.run({"pdf-check"});
  EXPECT_EQ(r.exit_code, 1);
  // The preview turns the newline into ·, which takes two bytes, and is cut at 60 bytes: 15 for
  // the doctype, 2 for ·, 43 up to </title>.
  EXPECT_EQ(r.out,
            "PDF check: 1/3 real PDFs (1 chips have no PDF)\n"
            "\n"
            "Bogus PDFs (HTML masquerading as %PDF-):\n"
            "  ❌ BAD1 (" + std::to_string(html.size()) + " bytes)\n"
            "     first 60 bytes: <!DOCTYPE html>·<html><head><title>Just a moment...</title>\n"
            "  ❌ BAD2 (3 bytes)\n"
            "     first 60 bytes: %PD\n"
            "\n"
            "HINT: re-run with --repair to delete bogus PDFs + record html_masquerade in fetched_via_chain. Then "
            "refetch from next ladder source.\n");
  EXPECT_EQ(r.err, "Error: found 2 bogus PDF(s)\n");
  EXPECT_TRUE(fs::exists(sb.chip_dir("BAD1") / "BAD1.pdf"));  // a plain check deletes nothing

  r = sb.run({"pdf-check", "--repair"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("PDF check: 1/3 real PDFs (1 chips have no PDF); --repair active\n"), std::string::npos);
  EXPECT_NE(r.out.find("  ❌ BAD1 (" + std::to_string(html.size()) + " bytes) → DELETED\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(sb.chip_dir("BAD1") / "BAD1.pdf"));
  auto chain = json::parse(sb.read(sb.chip_dir("BAD1") / "info.json"))["fetched_via_chain"];
  // Two entries become three: the appended html_masquerade entry names snapmagic, the last source
  // with outcome OK, not mouser, whose outcome was empty.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2]["source"], "snapmagic");
  EXPECT_EQ(chain[2]["outcome"], "html_masquerade");
  // Sixty characters of the preview ("·" is one character of two bytes).
  EXPECT_EQ(chain[2]["note"], "PDF was actually HTML — first 80 bytes: <!DOCTYPE html>·<html><head><title>Just a "
                              "moment...</title><");
  // A success that came from the wiki is blamed on the manufacturer step.
  auto chain2 = json::parse(sb.read(sb.chip_dir("BAD2") / "info.json"))["fetched_via_chain"];
  EXPECT_EQ(chain2.back()["source"], "manufacturer");

  // The second run finds the files gone.
  r = sb.run({"pdf-check", "--repair"});
  // BAD1 and BAD2 lost their PDFs, so only GOOD1 counts and three chips (NOPDF, BAD1, BAD2) have
  // none; with nothing bogus the run exits 0.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "PDF check: 1/1 real PDFs (3 chips have no PDF); --repair active\n");
}

TEST(PdfCheck, OneChipAndAMissingLibrary) {
  Sandbox sb;
  sb.write_chip_file("A1", "A1.pdf", "<html>");
  sb.write_chip_file("B1", "B1.pdf", make_pdf(3));
  // --mpn limits the check to B1, so the HTML in A1.pdf is never looked at.
  auto r = sb.run({"pdf-check", "--mpn", "B1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "PDF check: 1/1 real PDFs (0 chips have no PDF)\n");
  sb.write_chip_file("C1", "C1.pdf", "%PDF");  // the magic without its version: four bytes, no document
  r = sb.run({"pdf-check", "--mpn", "C1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("PDF check: 0/1 real PDFs"), std::string::npos) << r.out;
  // PARTWELL_LIB now names a folder that does not exist, and the run fails naming that path.
  sb.set_env("PARTWELL_LIB", (sb.root() / "nowhere").string());
  r = sb.run({"pdf-check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: library does not exist at " + (sb.root() / "nowhere").string() + "\n");
}

}  // namespace
}  // namespace pw::test
