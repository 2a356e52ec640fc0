/*
 * Preserves the bytes of a file that could not be used as JSON by copying them under a new name
 * beside it, so a caller can treat the file as empty without losing its content.
 * keep_aside_unless_json decides whether a copy is needed, keep_copy_aside makes it, and
 * kept_copy_note words the message about it.
 */
#include "core/file_set_aside.h"

#include <fmt/format.h>

#include "core/file_io.h"

namespace pw {

Result<std::filesystem::path> keep_copy_aside(const std::filesystem::path& file, std::uint64_t now, mode_t mode) {
  auto bytes = read_file_or_error(file);
  // An unreadable source fails with the read error as its cause, and nothing is written.
  if (!bytes) return bytes.error().context(fmt::format("could not keep a copy of {}", file.string()));
  const std::string base = fmt::format("{}.unreadable-{}", file.filename().string(), now);
  std::filesystem::path copy = file.parent_path() / base;
  auto taken = [](const std::filesystem::path& p) {
    std::error_code ec;
    auto type = std::filesystem::symlink_status(p, ec).type();
    // symlink_status does not follow links, so a dangling link still occupies a name; a lookup
    // that fails reports none and counts as free.
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
  };
  // E.g. with now 42 and inv.json.unreadable-42 taken, inv.json.unreadable-42-2 is tried, then -3,
  // until one is free.
  for (int n = 2; taken(copy); ++n) copy = file.parent_path() / fmt::format("{}-{}", base, n);
  Status written = write_file_atomic(copy, *bytes, mode);
  if (!written) return written.error().context(fmt::format("could not keep a copy of {}", file.string()));
  return copy;
}

Result<KeptCopy> keep_aside_unless_json(const std::filesystem::path& file, bool want_array, std::uint64_t now,
                                        mode_t mode) {
  JsonFile current = read_json_file(file);
  // A missing file has nothing to keep; an empty KeptCopy means no copy was made.
  if (std::holds_alternative<JsonFileMissing>(current)) return KeptCopy{};
  // JSON of the wanted shape needs no copy; JSON of the other shape is kept aside just like
  // unparsable text.
  if (const Json* value = std::get_if<Json>(&current); value && (want_array ? value->is_array() : value->is_object()))
    return KeptCopy{};
  auto copy = keep_copy_aside(file, now, mode);
  if (!copy) return copy.error();
  return KeptCopy{*copy};
}

std::string kept_copy_note(const std::filesystem::path& file, const std::filesystem::path& copy) {
  return fmt::format("note: {} could not be parsed and was read as empty; its old content is kept in {}",
                     file.string(), copy.string());
}

}  // namespace pw
