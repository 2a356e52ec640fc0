// Delivery into a KiCad library on this machine, for when no desktop
// application installs the part: the personal library under the user's data
// folder, registered in the global library tables of every KiCad version
// found, or a board's project library under <project>/lib/<name>/,
// registered in the project's own tables with ${KIPRJMOD} paths.
//
// A chip is first prepared (read, checked, rewritten in memory); nothing is
// written until every table that will be touched has been read and found
// sound, so a refusal leaves the machine as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "deliver/kicad_export.h"
#include "deliver/kicad_lib_table.h"
#include "deliver/kicad_places.h"

namespace pw {

inline constexpr const char* kDefaultKicadLibrary = "Ruvo";

// A library nickname KiCad and the file system both take: letters, digits
// and "_.+-", not starting with '.', at most 64 characters.
Status check_library_name(const std::string& name);

// Where the files go and which tables name them.
struct KicadDestination {
  bool project = false;
  std::string library;               // the nickname
  std::filesystem::path folder;      // holds <library>.kicad_sym, .pretty and .3dshapes
  std::string uri_folder;            // the folder as tables and model paths name it
  struct Table {
    std::filesystem::path file;
    LibTableKind kind = LibTableKind::Symbols;
    std::string owner;               // "KiCad 6.0" or "the project"
    bool create = false;             // written when absent (project tables)
  };
  std::vector<Table> tables;
  // Global tables looked for and not found (a KiCad that never ran).
  std::vector<std::filesystem::path> missing_tables;
  // The oldest KiCad that will read the library, when known.
  std::optional<FormatLimit> reader;
  std::string reader_source;         // what told the reader's version

  std::filesystem::path symbol_file() const;
  std::filesystem::path footprint_folder() const;
  std::filesystem::path model_folder() const;
  std::string symbol_uri() const;
  std::string footprint_uri() const;
  std::string model_uri(const std::string& item) const;
};

KicadDestination personal_destination(const KicadPlaces& places, const std::string& library);
// `project` is a folder holding one .kicad_pro, or that file itself.
Result<KicadDestination> project_destination(const std::filesystem::path& project, const std::string& library);

// One chip, ready to be written.
struct PreparedChip {
  std::string mpn;
  std::string item;                    // its name in the library
  std::string symbol_text;             // the standalone symbol, indented for the library file
  long symbol_version = 0;
  std::string footprint_text;
  std::optional<std::filesystem::path> model;  // the STEP model to copy
  std::string check_verdict;           // "pins 8 ↔ pads 8"
  bool check_failed = false;           // delivered anyway (forced)
  std::vector<std::string> delivered;  // "symbol", "footprint", "3D model"
};

struct ChipFacts {
  std::optional<std::string> datasheet;     // URL, else the local file
  std::optional<std::string> manufacturer;
};
// The datasheet's address (provenance URL, the record's URL, else the local
// PDF) and the maker, from the chip's records.
ChipFacts chip_facts(const std::filesystem::path& chip_dir, const std::string& mpn);

// Reads and checks one chip. Refuses a chip without both KiCad files, with a
// symbol it cannot tell or flatten, in a format newer than the reader, or
// (unless `force`) whose pins and pads disagree.
Result<PreparedChip> prepare_chip(const std::filesystem::path& chip_dir, const std::string& mpn,
                                  const KicadDestination& destination, bool force);

// What happened to one library table.
struct TableOutcome {
  enum class Kind { Added, Created, AlreadyThere, Unparsable, Replaced } kind = Kind::Added;
  std::filesystem::path file;
  std::string owner;
  std::string detail;                  // why a table could not be read
  std::optional<std::filesystem::path> kept_copy;
  LibTableKind table = LibTableKind::Symbols;
};

struct DeliveryOutcome {
  std::vector<std::string> items;      // the library items written, in order
  std::size_t symbols_in_library = 0;
  std::vector<TableOutcome> tables;
  bool registered() const;             // in at least one symbol table and one footprint table
};

// Writes the prepared chips into the destination and registers the library.
// Tables are read first: one naming another library by this nickname stops
// everything before a byte is written.
Result<DeliveryOutcome> write_kicad_delivery(const std::vector<PreparedChip>& chips,
                                             const KicadDestination& destination, std::uint64_t now);

// The library text with these symbols (name, text) put in: a symbol of the
// same name is replaced where it stands, the others go at the end, and the
// file's format version is raised to `version` when it is lower; every other
// byte stays. An empty `text` starts a new library. Fails when `text` is not
// a symbol library. `count` receives the number of symbols afterwards.
Result<std::string> merged_symbol_library(std::string_view text,
                                          const std::vector<std::pair<std::string, std::string>>& symbols,
                                          long version, std::size_t* count = nullptr);

// The same merge handed to `use` as pieces in order (spans of `text` and the
// new texts, alive during the call), so a large library is written out
// without being copied first.
Status with_merged_symbol_library(std::string_view text,
                                  const std::vector<std::pair<std::string, std::string>>& symbols, long version,
                                  std::size_t* count, const std::function<Status(const std::vector<std::string_view>&)>& use);

// The two lines a user adds to KiCad's global tables by hand.
std::vector<std::string> manual_table_lines(const KicadDestination& destination);

}  // namespace pw
