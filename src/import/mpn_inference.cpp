/*
 * Scans a file's stem piece by piece and returns the first piece that passes `consider`,
 * unchanged; otherwise nullopt.
 */
#include "import/mpn_inference.h"

namespace pw {

std::optional<std::string> infer_mpn(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  auto dot = name.rfind('.');
  // A name whose only dot is at index 0 keeps its whole name as the stem.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string piece;
  auto consider = [](const std::string& p) {
    bool letter = false, digit = false;
    for (char c : p) {
      letter = letter || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      digit = digit || (c >= '0' && c <= '9');
    }
    return letter && digit && p.size() >= 4 && p.size() <= 24;
  };
  // Running to stem.size() inclusive feeds a blank sentinel that flushes the last piece. For
  // example, "ds_abc1" rejects "ds" and returns "abc1" at the sentinel.
  for (std::size_t i = 0; i <= stem.size(); ++i) {
    char c = i < stem.size() ? stem[i] : ' ';
    if (c == ' ' || c == '-' || c == '.' || c == '_') {
      if (consider(piece)) return piece;
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  return std::nullopt;
}

}  // namespace pw
