// The credential vault: vendor logins the user gives once, kept in
// credentials.json in the configuration directory so later sessions can sign
// in again. Passwords are stored in clear text; the file is private to the
// user (mode 0600 from its first byte) and passwords are masked when listed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_set_aside.h"
#include "core/json_text.h"

namespace pw {

struct Credential {
  std::string host;  // a host name, a "*.domain" pattern or a free slug; one entry per host
  std::string username;
  std::string password;
  // Keys of the entry this program does not know (written by a newer
  // version or by hand), kept and written back after its own.
  Json extra = Json::object();
};

// The vault as written: an array of {host, username, password} in that order.
OrderedJson credentials_to_json(const std::vector<Credential>& entries);
// nullopt unless the value is an array of complete entries.
std::optional<std::vector<Credential>> credentials_from_json(const Json& value);

// $HOME/.config/ruvo-partwell/credentials.json, its directory created when
// missing. HOME unset or not UTF-8 is the error "HOME not set".
Result<std::filesystem::path> credentials_file();

// The entries in file order. No file: none. A file that cannot be read: the
// read error. A file that is not a vault: none.
Result<std::vector<Credential>> load_credentials(const std::filesystem::path& file);
Result<std::vector<Credential>> load_credentials();

// Replaces every entry of `host` by one new entry at the end and writes the
// file. A file that could not be parsed is copied aside first; the copy is
// returned. Refuses text that is not valid UTF-8, which could not be stored
// as given.
Result<KeptCopy> save_credential(const std::filesystem::path& file, const std::string& host,
                                 const std::string& username, const std::string& password, std::uint64_t now);

// Removes every entry of `host`; writes the file only when one was removed.
// Returns whether one was.
Result<bool> delete_credential(const std::filesystem::path& file, const std::string& host);

// "***" below three bytes, else the first character, "…" and the last one.
std::string mask_password(std::string_view password);

}  // namespace pw
