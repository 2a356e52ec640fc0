// ARCHITECTURE.md's table of folders is a rule: a folder may use itself and
// the folders above it, never one below. Read against every `#include` of
// src/, so the table stays true as code moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = PARTWELL_SOURCE_DIR;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The table's folders in order ("src/core", "src/builtin/render", …).
std::vector<std::string> table_folders() {
  const std::string text = text_of(kSourceDir / "ARCHITECTURE.md");
  const std::regex row(R"(\n\| `(src/[^`]+)` \|)");
  std::vector<std::string> folders;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
    folders.push_back((*it)[1]);
  return folders;
}

// The row a path under src/ belongs to: the longest folder that holds it.
std::optional<std::size_t> row_of(const std::vector<std::string>& folders, const std::string& path) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (path.starts_with(folders[i] + "/") && (!best || folders[i].size() > folders[*best].size())) best = i;
  return best;
}

// "a/b.h" of a line `#include "a/b.h"`, empty for any other line.
std::string quoted_include(const std::string& line) {
  std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string::npos || line[hash] != '#') return "";
  std::size_t word = line.find_first_not_of(" \t", hash + 1);
  if (word == std::string::npos || line.compare(word, 7, "include") != 0) return "";
  std::size_t open = line.find('"', word + 7), close = open == std::string::npos ? open : line.find('"', open + 1);
  if (close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

TEST(Architecture, EveryIncludeFollowsTheLayerTable) {
  const auto folders = table_folders();
  ASSERT_GT(folders.size(), 20u) << "the table of ARCHITECTURE.md was not found";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".in") continue;
    const std::string path = fs::relative(entry.path(), kSourceDir).generic_string();
    auto from = row_of(folders, path);
    EXPECT_TRUE(from) << path << " lies in no folder of the table";
    if (!from) continue;
    ++files;
    std::istringstream lines(text_of(entry.path()));
    std::string line;
    while (std::getline(lines, line)) {
      const std::string header = quoted_include(line);
      if (header.empty()) continue;
      auto to = row_of(folders, "src/" + header);
      if (!to) continue;  // a system or generated header outside src/
      EXPECT_LE(*to, *from) << path << " includes " << header << ", but " << folders[*to] << " comes below "
                            << folders[*from] << " in ARCHITECTURE.md";
    }
  }
  EXPECT_GT(files, 100u);
}

}  // namespace
}  // namespace pw
