#include "support/working_tools.h"

namespace pw::test {

void install_working_tools(const Sandbox& sb, const std::string& tally_status) {
  for (const char* tool : {"ruvo-pinmine", "ruvo-tally", "ruvo-glyphcast", "ruvo-symbol", "ruvo-footprint"})
    sb.add_standin(tool);
  sb.standin_rule(StandinRule("ruvo-pinmine")
                      .args({"extract", "*", "--force", "--json-only", "**"})
                      .out("pinmine: reading datasheet\n")
                      .write_file("{{arg.2}}/{{name:arg.2}}-extraction.result.json",
                                  R"({"status": "ok", "datasheet_used": "x.pdf", "hints": []})")
                      .write_file("{{arg.2}}/{{name:arg.2}}-footprint.extracted.json", "{}"));
  sb.standin_rule(StandinRule("ruvo-tally")
                      .args({"check", "*", "--json-only"})
                      .write_file("{{arg.2}}/{{name:arg.2}}-tally.result.json",
                                  R"({"status": ")" + tally_status +
                                      R"(", "summary": "pins disagree", "variants": [], "hints": []})"));
  sb.standin_rule(StandinRule("ruvo-glyphcast")
                      .args({"once", "*"})
                      .out("\x1b[1;32mOK: sym → {{arg.2}}-symbol.svg\x1b[0m\nOK: fp → x\nOK: 3d → x\nrendered\n")
                      .write_file(sb.library().string() + "/{{arg.2}}/{{arg.2}}-symbol.svg", "<svg/>"));
  for (const char* tool : {"ruvo-symbol", "ruvo-footprint"})
    sb.standin_rule(StandinRule(tool).args({"**", "--out", "*"}).write_file("{{arg.5}}", "<svg/>"));
  // Placement writes are answered by a rule that adds neither output nor files.
  sb.standin_rule(StandinRule("ruvo-footprint").args({"placement", "--write", "--file", "*"}));
}

}  // namespace pw::test
