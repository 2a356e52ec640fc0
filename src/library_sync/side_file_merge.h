// How two engineers' versions of one library file become one. The program's
// JSON side files are merged by their meaning, so nothing either side
// recorded is lost and no conflict marker is ever written:
// - info.json: the ledger is the union of both sides in time order (an entry
//   is the same entry when its time, source, outcome and note are equal);
//   every other member is merged three-way by key, and a true conflict keeps
//   this side's value and records the other under "sync_conflicts";
// - the provenance map: the union by file name, the newer record winning;
// - the fetch log: the union, in time order;
// - stock.json: the snapshot with the newer "checked_at".
// A side that does not parse is a conflict: this side's bytes stay and the
// caller keeps both versions aside. Files the program derives from a chip's
// primary files (pictures, validation results) keep this side's version;
// any other file (the CAD files) keeps this side at its name and the other
// side as a per-origin variant beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::library_sync {

enum class FileKind { ChipRecord, Provenance, FetchLog, Stock, Derived, Other };

// What a path of the library ("<MPN>/<name>", relative to the root) is to a
// merge. Files outside a chip folder are Other.
FileKind file_kind(std::string_view path);
bool is_side_file(FileKind kind);

struct MergedText {
  std::string text;       // the merged file (this side's bytes on a conflict)
  bool conflict = false;  // a side did not parse as what the file must hold
  // Members where both sides changed the same value differently (info.json).
  std::vector<std::string> kept_this_side;
};

// Merges one side file. `base` is the common ancestor's bytes when there is
// one. The result is this side's or the other side's bytes when it equals
// that side's content, so an unchanged file is never reformatted.
MergedText merge_side_file(FileKind kind, const std::optional<std::string>& base, const std::string& ours,
                           const std::string& theirs);

// The name a conflicting version is kept under beside the file:
// "<name>.sync-conflict-<16 hex digits of its content>".
std::string conflict_copy_name(std::string_view name, std::string_view content);

// How many ledger entries of `after` (an info.json) `before` does not hold.
std::size_t new_ledger_entries(const std::optional<std::string>& before, const std::optional<std::string>& after);

// The seconds since the epoch a stock snapshot's "checked_at" names (an
// ISO-8601 time or a number), or nullopt when it names none.
std::optional<long long> stock_checked_at(std::string_view text);

}  // namespace pw::library_sync
