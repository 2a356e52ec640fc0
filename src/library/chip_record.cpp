#include "library/chip_record.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "core/clock.h"
#include "core/file_lock.h"
#include "core/text.h"
#include "library/chip_layout.h"
#include "library/library_root.h"
#include "core/shell_word.h"

namespace pw {

namespace {

struct WriterRules {
  std::initializer_list<std::string_view> keys;  // the keys this writer may set
  bool refuses_unparsable;                        // an invalid record stops the write
  bool starts_with_mpn;                           // a new record begins as {"mpn": …}
};

const WriterRules& rules_for(InfoWriter writer) {
  static const WriterRules ledger{{"mpn", "fetched_via_chain"}, true, true};
  static const WriterRules heartbeat{{"mpn", "stage", "started_at", "status"}, true, true};
  static const WriterRules describe{{"description"}, false, false};
  static const WriterRules enrich{{"description", "manufacturer", "datasheet_url", "product_url", "image_url"},
                                  false, false};
  static const WriterRules wiki{{"mpn", "discovery_source", "content_origin", "ruvo_wiki_url"}, false, true};
  static const WriterRules orientation{{"chosen_up_axis", "chosen_up_axis_at"}, true, false};
  static const WriterRules validate{{"symbol_source", "symbol_source_reason"}, false, false};
  switch (writer) {
    case InfoWriter::Ledger: return ledger;
    case InfoWriter::Heartbeat: return heartbeat;
    case InfoWriter::Describe: return describe;
    case InfoWriter::Enrich: return enrich;
    case InfoWriter::Wiki: return wiki;
    case InfoWriter::Orientation: return orientation;
    case InfoWriter::Validate: return validate;
  }
  return describe;
}

bool owns(const WriterRules& rules, const std::string& key) {
  return std::find(rules.keys.begin(), rules.keys.end(), key) != rules.keys.end();
}

// The first key outside the writer's own that differs between the two records.
std::optional<std::string> stray_key(const WriterRules& rules, const Json& before, const Json& after) {
  for (const auto& [key, value] : after.items())
    if (!owns(rules, key) && (!before.contains(key) || before.at(key) != value)) return key;
  for (const auto& [key, value] : before.items())
    if (!owns(rules, key) && !after.contains(key)) return key;
  return std::nullopt;
}

}  // namespace

JsonFile read_info(const std::filesystem::path& chip_dir) { return read_json_file(chip_dir / chip_file::kInfo); }

Status update_info(const std::filesystem::path& chip_dir, const std::string& mpn, InfoWriter writer,
                   const std::function<void(Json& record)>& change, KeptCopy* kept_aside,
                   std::optional<std::uint64_t> now) {
  auto written = update_info_if_changed(
      chip_dir, mpn, writer,
      [&change](Json& record) {
        change(record);
        return true;
      },
      kept_aside, now);
  if (!written) return written.error();
  return success();
}

namespace {

// The read-modify-write itself; the caller holds the lock when `write` is set.
Result<bool> change_info(const std::filesystem::path& chip_dir, const std::string& mpn, InfoWriter writer,
                         const std::function<bool(Json& record)>& change, bool write, KeptCopy* kept_aside,
                         std::optional<std::uint64_t> now) {
  const WriterRules& rules = rules_for(writer);
  JsonFile current = read_info(chip_dir);
  if (auto* invalid = std::get_if<JsonFileInvalid>(&current); invalid && rules.refuses_unparsable)
    return Error(invalid->message);
  // A record that is there but cannot be read is not replaced: starting over
  // would throw away every key of it.
  if (std::holds_alternative<JsonFileMissing>(current)) {
    if (path_exists(chip_dir / chip_file::kInfo)) {
      auto unreadable = read_file_or_error(chip_dir / chip_file::kInfo);
      return Error(fmt::format("{} exists but cannot be read; not replacing it",
                               (chip_dir / chip_file::kInfo).string()))
          .caused_by(unreadable ? "unknown read error" : unreadable.error().message());
    }
  }

  // A record that parses but is no object (an array, a string, null) is
  // kept aside like an unparsable one before it is replaced.
  const auto* parsed = std::get_if<Json>(&current);
  const bool not_a_record = std::holds_alternative<JsonFileInvalid>(current) || (parsed && !parsed->is_object());
  Json record = Json::object();
  if (auto* value = std::get_if<Json>(&current); value && value->is_object()) {
    record = std::move(*value);
  } else if (rules.starts_with_mpn) {
    record["mpn"] = mpn;
  }

  Json before = record;
  if (!change(record)) return false;
  if (auto key = stray_key(rules, before, record))
    return Error(fmt::format("internal: this writer may not change the info.json key '{}'", *key));

  if (!write) return true;
  if (not_a_record) {
    auto copy = keep_copy_aside(chip_dir / chip_file::kInfo, now ? *now : unix_now_seconds(), 0666);
    if (!copy) return copy.error();
    if (kept_aside) *kept_aside = *copy;
  }
  if (auto saved = write_json_file(chip_dir / chip_file::kInfo, record); !saved) return saved.error();
  return true;
}

}  // namespace

Result<bool> update_info_if_changed(const std::filesystem::path& chip_dir, const std::string& mpn,
                                    InfoWriter writer, const std::function<bool(Json& record)>& change,
                                    KeptCopy* kept_aside, std::optional<std::uint64_t> now) {
  // The lock lives in the chip folder. A new chip's folder is made only when
  // the change would write something, so `change` runs a second time, on the
  // record read under the lock (another writer may have made it meanwhile).
  if (Status inside = check_chip_dir_inside_library(chip_dir); !inside) return inside.error();
  std::error_code ec;
  if (!std::filesystem::is_directory(chip_dir, ec)) {
    auto would = change_info(chip_dir, mpn, writer, change, false, nullptr, now);
    if (!would || !*would) return would;
    if (auto made = make_directories(chip_dir); !made) return made.error();
  }
  return locked_update(chip_dir / chip_file::kInfo,
                       [&] { return change_info(chip_dir, mpn, writer, change, true, kept_aside, now); });
}

bool seed_info_if_absent(const std::filesystem::path& chip_dir, const Json& record) {
  if (path_exists(chip_dir / chip_file::kInfo)) return false;
  if (!check_chip_dir_inside_library(chip_dir) || !make_directories(chip_dir)) return false;
  // Checked again under the lock: a record another writer made meanwhile
  // must not be replaced by the stub.
  auto seeded = locked_update(chip_dir / chip_file::kInfo, [&]() -> Result<bool> {
    if (path_exists(chip_dir / chip_file::kInfo)) return false;
    if (auto saved = write_json_file(chip_dir / chip_file::kInfo, record); !saved) return saved.error();
    return true;
  });
  return seeded && *seeded;
}

void description_hint(Reporter& out, const std::filesystem::path& chip_dir, const std::string& mpn) {
  auto record = read_json_value(chip_dir / chip_file::kInfo);
  const std::string* description = record ? json_string(*record, "description") : nullptr;
  if (description && !trim(*description).empty()) return;
  out.hint(
      "{0} has no description — the card/zoom view will show a blank 'what is this chip'. Set one: "
      "`ruvo-partwell describe {1} \"<one-line what it is>\"`",
      mpn, shell_word(mpn));
}

}  // namespace pw
