// Password masking and the vault's file format.
#include <gtest/gtest.h>

#include "creds/credential_vault.h"

namespace pw {
namespace {

TEST(CredentialVault, MasksPasswordsByWholeCharacters) {
  struct Case {
    std::string password, shown;
  };
  const std::vector<Case> cases = {
      {"secret78", "s…8"},       // eight characters: the shortest shown
      {"secret7", "***"},        // seven: no character of it
      {"abc", "***"},
      {"ab", "***"},
      {"", "***"},
      {"éééééé", "***"},          // twelve bytes but six characters
      {"€€€€€€€€", "€…€"},        // eight three-byte characters
      {"élan vitaé", "é…é"},      // two-byte first and last characters
      {"€uro-zone€", "€…€"},
      {"password😀", "p…😀"},     // four-byte last character
  };
  for (const auto& c : cases) EXPECT_EQ(mask_password(c.password), c.shown) << c.password;
}

TEST(CredentialVault, ReadsOnlyArraysOfCompleteEntries) {
  auto ok = credentials_from_json(Json::parse(
      R"([{"host":"ti","username":"u","password":"p"},{"password":"q","username":"v","host":"*.st.com"}])"));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].host, "*.st.com");
  EXPECT_EQ((*ok)[1].username, "v");
  for (const char* bad : {R"({"host":"ti","username":"u","password":"p"})",
                          R"([{"host":"ti","username":"u","password":"p"},{"host":"st","username":"u"}])",
                          R"([{"host":"ti","username":"u","password":5}])", R"([1])"})
    EXPECT_FALSE(credentials_from_json(Json::parse(bad))) << bad;
}

TEST(CredentialVault, WritesKeysInDeclaredOrder) {
  EXPECT_EQ(to_compact_json(credentials_to_json({{"ti", "u", "p"}})),
            R"([{"host":"ti","username":"u","password":"p"}])");
}

}  // namespace
}  // namespace pw
