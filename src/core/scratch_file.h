// A short-lived file handed to a child program by path (a request body for
// curl, say). Each one gets a name no other file has, created exclusively
// with mode 0600, so two requests of one process never share one and nothing
// planted in a shared temporary folder is followed. The file is removed when
// the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pw {

class ScratchFile {
 public:
  // <dir>/<stem>-XXXXXX<suffix>, the X replaced by random characters, holding `bytes`.
  static Result<ScratchFile> create(const std::filesystem::path& dir, const std::string& stem,
                                    const std::string& suffix, std::string_view bytes);

  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

}  // namespace pw
