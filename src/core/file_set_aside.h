// A store that reads an unparsable file as empty must not then overwrite it
// unseen: the user may have hand-edited it or a newer version may have written
// it. Before such a file is replaced, a copy is kept beside it as
// "<name>.unreadable-<unix seconds>".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace pw {

// The copy made of an unparsable file before it was replaced, when one was made.
using KeptCopy = std::optional<std::filesystem::path>;

// Copies `file` to "<name>.unreadable-<now>" in its directory (a further
// "-2", "-3", … when that name is taken) with `mode`, and returns the copy's
// path. Fails when the file cannot be read or the copy cannot be written; the
// caller must then leave the file alone.
Result<std::filesystem::path> keep_copy_aside(const std::filesystem::path& file, std::uint64_t now, mode_t mode);

// Before a JSON file whose whole value must be an object (or an array) is
// replaced: when what it holds now is not JSON of that kind, a copy is kept
// aside. Nothing is kept for a missing file or one of the right kind. Fails
// when a copy was needed and could not be made; the caller must then leave
// the file alone.
Result<KeptCopy> keep_aside_unless_json(const std::filesystem::path& file, bool want_array, std::uint64_t now,
                                        mode_t mode = 0666);

// The one line telling the user where the copy went.
std::string kept_copy_note(const std::filesystem::path& file, const std::filesystem::path& copy);

}  // namespace pw
