// The creds commands and the vault file they keep.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace pw::test {
namespace {

// The message shows the path with ~, not the sandbox's real home directory.
const std::string kSaved = "stored at ~/.config/ruvo-partwell/credentials.json\n";

fs::path vault(const Sandbox& sb) { return sb.config_dir() / "credentials.json"; }

// The stat result is not checked; st starts zeroed, so a missing file reads as mode 0. 07777 keeps
// the permission bits plus setuid, setgid and sticky.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Creds, SaveListAndDelete) {
  Sandbox sb;
  auto r = sb.run({"creds", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "no stored credentials\n\n"
            "HINT: save creds with: ruvo-partwell creds save <host> <username> <password>\n"
            "HINT: hosts: snapeda, ultralib, componentsearch, ti, st, microchip, google\n");

  r = sb.run({"creds", "save", "snapeda", "first@example.com", "secret7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "OK: saved credential for snapeda (user=first@example.com)\n" + kSaved);
  ASSERT_EQ(sb.run({"creds", "save", "ti", "tiuser", "abc"}).exit_code, 0);
  // A second save for the same host, with a non-ASCII password.
  r = sb.run({"creds", "save", "snapeda", "second", "p€ssword€"});
  EXPECT_EQ(r.out, "OK: saved credential for snapeda (user=second)\n" + kSaved);

  // The second snapeda entry replaced the first and moved to the end.
  r = sb.run({"creds", "list"});
  // Host and user are padded to fixed columns. "abc" is shown as ***, while "p€ssword€" keeps its
  // first and last characters around an ellipsis. The multibyte € stays whole, so the masking
  // works on characters.
  EXPECT_EQ(r.out,
            "stored credentials (2):\n"
            "  ti                   user=tiuser                    pass=***\n"
            "  snapeda              user=second                    pass=p…€\n");
  // The vault is a pretty-printed array in save order, with two-space indent, non-ASCII written as
  // is, and a trailing newline.
  EXPECT_EQ(sb.read(vault(sb)),
            "[\n"
            "  {\n"
            "    \"host\": \"ti\",\n"
            "    \"username\": \"tiuser\",\n"
            "    \"password\": \"abc\"\n"
            "  },\n"
            "  {\n"
            "    \"host\": \"snapeda\",\n"
            "    \"username\": \"second\",\n"
            "    \"password\": \"p€ssword€\"\n"
            "  }\n"
            "]\n");
  // Only the owner may read or write the vault.
  EXPECT_EQ(mode_of(vault(sb)), 0600u);

  // Deleting an absent host succeeds without rewriting the file.
  struct stat before {};
  ::stat(vault(sb).c_str(), &before);
  r = sb.run({"creds", "delete", "nosuch"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "OK: deleted credential for nosuch\n");
  struct stat after {};
  ::stat(vault(sb).c_str(), &after);
  // An unchanged inode number shows the vault was not replaced by a new file.
  EXPECT_EQ(before.st_ino, after.st_ino);

  r = sb.run({"creds", "delete", "ti"});
  EXPECT_EQ(r.out, "OK: deleted credential for ti\n");
  EXPECT_EQ(sb.run({"creds", "list"}).out,
            "stored credentials (1):\n"
            "  snapeda              user=second                    pass=p…€\n");
}

TEST(Creds, VaultIsPrivateEvenWhenItWasNot) {
  Sandbox sb;
  sb.write(vault(sb), "[]");
  // Starts from a world-readable vault to show that saving tightens it.
  fs::permissions(vault(sb), fs::perms(0644));
  ASSERT_EQ(sb.run({"creds", "save", "st", "u", "p"}).exit_code, 0);
  EXPECT_EQ(mode_of(vault(sb)), 0600u);
  // The config directory keeps full owner access.
  EXPECT_EQ(mode_of(sb.config_dir()) & 0700, 0700u);
}

TEST(Creds, EveryCommandNeedsHome) {
  Sandbox sb;
  sb.unset_env("HOME");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"creds", "list"},
                                               std::vector<std::string>{"creds", "save", "h", "u", "p"},
                                               std::vector<std::string>{"creds", "delete", "h"}}) {
    auto r = sb.run(args);
    EXPECT_EQ(r.exit_code, 1) << args[1];
    // On a missing HOME nothing goes to stdout; the error alone goes to stderr.
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_EQ(r.err, "Error: HOME not set\n") << args[1];
  }
}

TEST(Creds, UnparsableVaultIsKeptAsidePrivately) {
  Sandbox sb;
  // Cut off in the middle, so it does not parse.
  const std::string old = R"([{"host":"ti","username":"u","password":"only-here"}, {"host":)";
  sb.write(vault(sb), old);

  auto r = sb.run({"creds", "list"});
  EXPECT_EQ(r.exit_code, 0);
  // An unparsable vault lists as empty and still exits 0.
  EXPECT_EQ(r.out.rfind("no stored credentials\n", 0), 0u) << r.out;
  r = sb.run({"creds", "delete", "ti"});  // nothing to remove: the file stays as it is
  // The delete found nothing to remove, so the unreadable file is left byte for byte.
  EXPECT_EQ(sb.read(vault(sb)), old);

  r = sb.run({"creds", "save", "st", "u", "p"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "OK: saved credential for st (user=u)\n" + kSaved);
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(sb.config_dir()))
    if (e.path().filename().string().rfind("credentials.json.unreadable-", 0) == 0) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), old);
  // The copy gets the same owner-only mode as the vault.
  EXPECT_EQ(mode_of(copies[0]), 0600u);  // it holds passwords too
  // stderr names where the old content went.
  EXPECT_NE(r.err.find("its old content is kept in " + copies[0].string()), std::string::npos) << r.err;
  EXPECT_EQ(sb.run({"creds", "list"}).out,
            "stored credentials (1):\n"
            "  st                   user=u                         pass=***\n");
}

TEST(Creds, RefusesTextThatCouldNotBeStoredAsGiven) {
  Sandbox sb;
  // The byte 0xff is not valid UTF-8, so the save is refused before any vault file is created.
  auto r = sb.run({"creds", "save", "ti", "u", "pass\xff"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("valid UTF-8"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(vault(sb)));
}

}  // namespace
}  // namespace pw::test
