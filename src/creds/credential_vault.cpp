/*
 * Stores site logins as a JSON array in a private file in the config directory. Each record holds
 * host, user name and password, plus any further members, which are kept as read. Saves and
 * deletes run under locked_update and reread the file inside it, so each change applies to the
 * current contents. A file that cannot be read as credentials is copied aside before a save
 * replaces it. A separate helper shortens passwords for display.
 */
#include "creds/credential_vault.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/file_io.h"
#include "core/file_lock.h"
#include "core/text.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// Read and write for the owner only.
constexpr mode_t kPrivate = 0600;

}  // namespace

OrderedJson credentials_to_json(const std::vector<Credential>& entries) {
  OrderedJson out = OrderedJson::array();
  for (const auto& c : entries) {
    OrderedJson record = OrderedJson::object();
    record["host"] = c.host;
    record["username"] = c.username;
    record["password"] = c.password;
    for (const auto& [key, value] : c.extra.items())
      if (!record.contains(key)) record[key] = to_ordered_json(value);
    out.push_back(std::move(record));
  }
  return out;
}

std::optional<std::vector<Credential>> credentials_from_json(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<Credential> entries;
  for (const Json& record : value) {
    const std::string* host = json_string(record, "host");
    const std::string* username = json_string(record, "username");
    const std::string* password = json_string(record, "password");
    // One record missing any of the three strings makes the whole array unusable, not just that
    // record.
    if (!host || !username || !password) return std::nullopt;
    Json extra = Json::object();
    for (const auto& [key, member] : record.items())
      if (key != "host" && key != "username" && key != "password") extra[key] = member;
    entries.push_back({*host, *username, *password, std::move(extra)});
  }
  return entries;
}

Result<fs::path> credentials_file() {
  auto config = config_dir();
  if (!config) return config.error();
  const fs::path& dir = *config;
  // The directory is created when missing, so the returned path can be written at once.
  Status made = make_directories(dir);
  if (!made) return made.error().context(fmt::format("could not create {}", dir.string()));
  return dir / "credentials.json";
}

namespace {

struct LoadedVault {
  std::vector<Credential> entries;
  bool unparsable = false;
};

Result<LoadedVault> read_vault(const fs::path& file) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, counts as an empty vault.
  if (!fs::exists(file, ec)) return LoadedVault{};
  auto bytes = read_file_or_error(file);
  if (!bytes) return bytes.error().context(fmt::format("could not read {}", file.string()));
  auto value = parse_json(*bytes);
  auto entries = value ? credentials_from_json(*value) : std::nullopt;
  // Unparsable content is marked by a flag rather than an error, so a load sees an empty list and
  // a save can copy the file aside first.
  if (!entries) return LoadedVault{{}, true};
  return LoadedVault{std::move(*entries), false};
}

Status write_vault(const fs::path& file, const std::vector<Credential>& entries) {
  Status written = write_json_file(file, credentials_to_json(entries), kPrivate);
  if (!written) return written.error().context(fmt::format("could not write {}", file.string()));
  // The new file is already private; this also covers a umask that left out
  // the owner's bits. A failure here leaves the file at least as private.
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return success();
}

}  // namespace

Result<std::vector<Credential>> load_credentials(const fs::path& file) {
  auto vault = read_vault(file);
  if (!vault) return vault.error();
  return std::move(vault->entries);
}

Result<std::vector<Credential>> load_credentials() {
  auto file = credentials_file();
  if (!file) return file.error();
  return load_credentials(*file);
}

Result<KeptCopy> save_credential(const fs::path& file, const std::string& host, const std::string& username,
                                 const std::string& password, std::uint64_t now) {
  // The check happens before locking, so invalid text never leads to a write.
  for (const std::string* text : {&host, &username, &password})
    if (!is_valid_utf8(*text))
      return Error("host, user name and password must be valid UTF-8; the vault stores text as given");
  return locked_update(file, [&]() -> Result<KeptCopy> {
    auto vault = read_vault(file);
    if (!vault) return vault.error();
    KeptCopy kept;
    // The file is copied aside before the new list, which then holds only this entry, overwrites
    // it; kept stays default when nothing was copied.
    if (vault->unparsable) {
      auto copy = keep_copy_aside(file, now, kPrivate);
      if (!copy) return copy.error();
      kept = *copy;
    }
    // The new entry replaces the host's old one but keeps what it knew
    // beside the three fields.
    Json extra = Json::object();
    // If several entries name the host, the last one's extras are kept, and all of those entries
    // are then removed.
    for (const auto& c : vault->entries)
      if (c.host == host) extra = c.extra;
    std::erase_if(vault->entries, [&](const Credential& c) { return c.host == host; });
    // The new or replaced entry moves to the end of the list.
    vault->entries.push_back({host, username, password, std::move(extra)});
    Status written = write_vault(file, vault->entries);
    if (!written) return written.error();
    return kept;
  });
}

Result<bool> delete_credential(const fs::path& file, const std::string& host) {
  return locked_update(file, [&]() -> Result<bool> {
    auto vault = read_vault(file);
    if (!vault) return vault.error();
    auto removed = std::erase_if(vault->entries, [&](const Credential& c) { return c.host == host; });
    // With no match the file is left unwritten; an unparsable file also lands here, since its list
    // is empty.
    if (removed == 0) return false;
    Status written = write_vault(file, vault->entries);
    if (!written) return written.error();
    return true;
  });
}

namespace {

// Byte length of the character starting at `s[i]`: its UTF-8 sequence, or one
// byte when that is not valid UTF-8.
std::size_t char_length_at(std::string_view s, std::size_t i) {
  auto lead = static_cast<unsigned char>(s[i]);
  // The length is guessed from the lead byte and then checked, so a stray continuation byte or a
  // bad sequence counts as one byte.
  std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (n > 1 && (i + n > s.size() || !is_valid_utf8(s.substr(i, n)))) return 1;
  return n;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

constexpr std::size_t kShortestShownPassword = 8;

std::string mask_password(std::string_view password) {
  // Two characters of a short password leave too little to guess: below
  // eight characters none is shown.
  std::size_t characters = 0;
  // Bytes that are not continuation bytes are counted, so "héllo" counts five characters.
  for (char c : password) characters += is_continuation(c) ? 0 : 1;
  if (characters < kShortestShownPassword) return "***";
  std::string_view first = password.substr(0, char_length_at(password, 0));
  // The final byte is the fallback when no whole character ends the text.
  std::size_t last = password.size() - 1;
  // Walks back up to four bytes to the last lead byte and takes it only if its sequence ends
  // exactly at the end. For text ending C3 A9, back 1 is a continuation byte, and back 2 finds C3
  // with length 2, so "é" is kept.
  for (std::size_t back = 1; back <= 4 && back <= password.size(); ++back) {
    std::size_t i = password.size() - back;
    if (is_continuation(password[i])) continue;
    if (char_length_at(password, i) == back) last = i;
    break;
  }
  // The first and last characters go around an ellipsis: "password1" gives "p…1".
  return std::string(first) + "…" + std::string(password.substr(last));
}

}  // namespace pw
