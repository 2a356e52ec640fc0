/*
 * Holds the projects in memory as a ProjectStore and moves them to and from projects.json as JSON.
 * Every changing operation goes through change_store, which runs under the store's lock via
 * locked_update. There it rereads the whole file, applies one callback to the store and writes the
 * whole store back. Keys the code does not know are carried in `extra` at both levels and written
 * out after the known ones. Reading tells a missing, an unparsable and an unreadable file apart,
 * and only an unreadable one stops a change.
 */
#include "projects/project_store.h"

#include <algorithm>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/file_io.h"
#include "core/file_lock.h"

namespace pw {

namespace fs = std::filesystem;

void ProjectStore::create(const std::string& name, const std::string& description, std::uint64_t now) {
  // try_emplace leaves an existing project untouched, including its description and creation time;
  // `created` is the decimal text of `now`, so 42 becomes "42".
  projects.try_emplace(name, Project{name, {}, description, std::to_string(now), Json::object()});
}

void ProjectStore::add(const std::string& name, const std::string& mpn, std::uint64_t now) {
  // create makes sure the project exists, so the at() below cannot throw.
  create(name, "", now);
  auto& list = projects.at(name).mpns;
  if (std::find(list.begin(), list.end(), mpn) == list.end()) list.push_back(mpn);
}

void ProjectStore::remove(const std::string& name, const std::string& mpn) {
  auto it = projects.find(name);
  if (it == projects.end()) return;
  // std::erase drops every entry equal to the MPN, not just the first.
  std::erase(it->second.mpns, mpn);
}

void ProjectStore::erase(const std::string& name) {
  projects.erase(name);
  // Clears `active` only when it named this project; an active name pointing at some other missing
  // project stays.
  if (active == name) active.reset();
}

std::vector<std::string> ProjectStore::mpns(const std::string& name) const {
  auto it = projects.find(name);
  return it == projects.end() ? std::vector<std::string>{} : it->second.mpns;
}

OrderedJson store_to_json(const ProjectStore& store) {
  OrderedJson projects = OrderedJson::object();
  for (const auto& [key, p] : store.projects) {
    OrderedJson record = OrderedJson::object();
    record["name"] = p.name;
    record["mpns"] = p.mpns;
    record["description"] = p.description;
    record["created"] = p.created;
    // Unknown keys are added after the four known ones and cannot overwrite them, since contains
    // is checked first.
    for (const auto& [name, value] : p.extra.items())
      if (!record.contains(name)) record[name] = to_ordered_json(value);
    projects[key] = std::move(record);
  }
  OrderedJson out = OrderedJson::object();
  out["projects"] = std::move(projects);
  // No active plan is written as JSON null rather than by leaving the key out.
  out["active"] = store.active ? OrderedJson(*store.active) : OrderedJson(nullptr);
  for (const auto& [name, value] : store.extra.items())
    if (!out.contains(name)) out[name] = to_ordered_json(value);
  return out;
}

namespace {

std::optional<Project> project_from_json(const Json& value) {
  const std::string* name = json_string(value, "name");
  const Json* mpns = json_member(value, "mpns");
  const std::string* description = json_string(value, "description");
  const std::string* created = json_string(value, "created");
  // Any missing or mistyped key rejects the project, and through store_from_json the whole store.
  if (!name || !mpns || !mpns->is_array() || !description || !created) return std::nullopt;
  Project p{*name, {}, *description, *created, Json::object()};
  for (const auto& [key, member] : value.items())
    if (key != "name" && key != "mpns" && key != "description" && key != "created") p.extra[key] = member;
  for (const Json& mpn : *mpns) {
    // One non-string entry rejects the whole project rather than dropping just that entry.
    if (!mpn.is_string()) return std::nullopt;
    p.mpns.push_back(mpn.get<std::string>());
  }
  return p;
}

}  // namespace

std::optional<ProjectStore> store_from_json(const Json& value) {
  const Json* projects = json_member(value, "projects");
  if (!projects || !projects->is_object()) return std::nullopt;
  ProjectStore store;
  for (const auto& [key, record] : projects->items()) {
    auto p = project_from_json(record);
    if (!p) return std::nullopt;
    store.projects.emplace(key, std::move(*p));
  }
  if (const std::string* active = json_string(value, "active")) store.active = *active;
  for (const auto& [key, member] : value.items())
    if (key != "projects" && key != "active") store.extra[key] = member;
  return store;
}

fs::path projects_config_dir_for(const std::optional<std::string>& home) {
  return config_dir_in(home ? fs::path(*home) : fs::path("/tmp"));
}

fs::path projects_config_dir() {
  fs::path dir = projects_config_dir_for(env_text("HOME"));
  // Ignored on purpose: a directory that cannot be made fails the write later.
  (void)make_directories(dir);
  return dir;
}

fs::path projects_file() { return projects_config_dir() / "projects.json"; }

namespace {

enum class FileState { Missing, Parsed, Unparsable, Unreadable };

struct LoadedStore {
  ProjectStore store;
  FileState state = FileState::Missing;
  std::string read_error;  // why an existing file could not be read
};

LoadedStore read_store(const fs::path& file) {
  auto bytes = read_file_or_error(file);
  if (!bytes) {
    std::error_code ec;
    // A failed read of a file that does not exist is the ordinary empty start, with state Missing;
    // when exists itself fails, the file is treated as missing too.
    if (!fs::exists(file, ec)) return {};
    return {{}, FileState::Unreadable, bytes.error().message()};
  }
  auto value = parse_json(*bytes);
  auto store = value ? store_from_json(*value) : std::nullopt;
  // Invalid JSON and JSON that is not a store both count as Unparsable, and the store is then
  // empty.
  if (!store) return {{}, FileState::Unparsable, ""};
  return {std::move(*store), FileState::Parsed, ""};
}

// The read-modify-write; the caller holds the store's lock.
Result<KeptCopy> change_store_locked(const fs::path& file, std::uint64_t now,
                                     const std::function<void(ProjectStore&)>& change) {
  LoadedStore loaded = read_store(file);
  KeptCopy kept;
  // Replacing a file nobody could read would lose it without a trace.
  if (loaded.state == FileState::Unreadable)
    return Error(fmt::format("{} exists but cannot be read; not replacing it", file.string()))
        .caused_by(loaded.read_error);
  if (loaded.state == FileState::Unparsable) {
    // The unparsable file is kept aside before it is overwritten with a store built from empty, so
    // its content survives; failing to make the copy stops the change before anything is written.
    auto copy = keep_copy_aside(file, now, 0666);
    if (!copy) return copy.error();
    kept = *copy;
  }
  // The change runs even on the empty store of a missing or unparsable file, and the store is
  // written back whether or not it changed.
  change(loaded.store);
  Status written = write_json_file(file, store_to_json(loaded.store));
  if (!written) return written.error().context(fmt::format("could not write {}", file.string()));
  // `kept` stays default-constructed unless a copy was set aside above.
  return kept;
}

Result<KeptCopy> change_store(const fs::path& file, std::uint64_t now,
                              const std::function<void(ProjectStore&)>& change) {
  // The lock is held across the read, the change and the write, so a change made by another
  // process between them cannot be lost.
  return locked_update(file, [&] { return change_store_locked(file, now, change); });
}

}  // namespace

ProjectStore load_projects(const fs::path& file) { return read_store(file).store; }

Result<KeptCopy> create_project(const fs::path& file, const std::string& name, const std::string& description,
                                std::uint64_t now) {
  return change_store(file, now, [&](ProjectStore& s) { s.create(name, description, now); });
}

Result<KeptCopy> add_to_project(const fs::path& file, const std::string& name, const std::string& mpn,
                                std::uint64_t now) {
  return change_store(file, now, [&](ProjectStore& s) { s.add(name, mpn, now); });
}

Result<KeptCopy> remove_from_project(const fs::path& file, const std::string& name, const std::string& mpn,
                                     std::uint64_t now) {
  return change_store(file, now, [&](ProjectStore& s) { s.remove(name, mpn); });
}

Result<KeptCopy> set_active(const fs::path& file, const std::optional<std::string>& name, std::uint64_t now) {
  return change_store(file, now, [&](ProjectStore& s) { s.active = name; });
}

Result<KeptCopy> plan_project(const fs::path& file, const std::string& name, const std::string& description,
                              const std::vector<std::string>& mpns, std::uint64_t now) {
  return change_store(file, now, [&](ProjectStore& s) {
    s.create(name, description, now);
    s.active = name;
    // at() cannot throw because create ran just before.
    auto& list = s.projects.at(name).mpns;
    // Seeded from the current list, so each MPN lands once: a list [A] with mpns [B, A, B] becomes
    // [A, B].
    std::set<std::string> present(list.begin(), list.end());
    for (const auto& mpn : mpns)
      if (present.insert(mpn).second) list.push_back(mpn);
  });
}

Result<KeptCopy> delete_project(const fs::path& file, const std::string& name, std::uint64_t now) {
  return change_store(file, now, [&](ProjectStore& s) { s.erase(name); });
}

}  // namespace pw
