// Projects: named lists of MPNs that scope the work. The dashboard shows only
// the active project's chips, and the browser-driving commands refuse a chip
// that is not in it. The store is one file, projects.json, read whole and
// written back whole by every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_set_aside.h"
#include "core/json_text.h"

namespace pw {

struct Project {
  std::string name;
  std::vector<std::string> mpns;  // in the order added, no duplicates
  std::string description;
  std::string created;            // decimal seconds since the epoch, as text
  Json extra = Json::object();    // keys this program does not know, kept as they were
};

struct ProjectStore {
  std::map<std::string, Project> projects;  // by name, ascending byte order
  std::optional<std::string> active;        // may name a project that does not exist
  Json extra = Json::object();              // top-level keys this program does not know

  // Inserts an empty project unless one has that name already.
  void create(const std::string& name, const std::string& description, std::uint64_t now);
  // Creates the project when missing, then appends the MPN unless present.
  void add(const std::string& name, const std::string& mpn, std::uint64_t now);
  // Removes every occurrence of the MPN; a missing project is left missing.
  void remove(const std::string& name, const std::string& mpn);
  // Removes the project and clears `active` when it named it.
  void erase(const std::string& name);
  // The project's MPNs, empty when it does not exist.
  std::vector<std::string> mpns(const std::string& name) const;
};

// The store as written: `projects` then `active`, each project's keys in the
// order name, mpns, description, created.
OrderedJson store_to_json(const ProjectStore& store);
// nullopt when the value is not a store: every project needs all four keys
// with their types; `active` may be missing or null.
std::optional<ProjectStore> store_from_json(const Json& value);

// $HOME/.config/ruvo-partwell when HOME is set and valid UTF-8, else
// /tmp/.config/ruvo-partwell.
std::filesystem::path projects_config_dir_for(const std::optional<std::string>& home);
// That directory for this process, created when missing (a failure shows up
// later, when the store is written).
std::filesystem::path projects_config_dir();
// projects.json in that directory.
std::filesystem::path projects_file();

// A missing, unreadable or unparsable file reads as an empty store.
ProjectStore load_projects(const std::filesystem::path& file);

// The changing operations load the store, change it and write it back even
// when nothing changed. When the file on disk could not be parsed, a copy is
// kept aside first and returned; when it exists but cannot be read at all, the
// operation fails rather than replace it.
Result<KeptCopy> create_project(const std::filesystem::path& file, const std::string& name,
                                const std::string& description, std::uint64_t now);
Result<KeptCopy> add_to_project(const std::filesystem::path& file, const std::string& name, const std::string& mpn,
                                std::uint64_t now);
Result<KeptCopy> remove_from_project(const std::filesystem::path& file, const std::string& name,
                                     const std::string& mpn, std::uint64_t now);
Result<KeptCopy> set_active(const std::filesystem::path& file, const std::optional<std::string>& name,
                            std::uint64_t now);
// A plan in one write, however many MPNs: the project is created when
// missing (an existing one keeps its description), made active, and each MPN
// appended unless present.
Result<KeptCopy> plan_project(const std::filesystem::path& file, const std::string& name,
                              const std::string& description, const std::vector<std::string>& mpns,
                              std::uint64_t now);
Result<KeptCopy> delete_project(const std::filesystem::path& file, const std::string& name, std::uint64_t now);

}  // namespace pw
