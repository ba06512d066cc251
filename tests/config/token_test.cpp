#include <gtest/gtest.h>

#include <thread>

#include "common/base64.h"
#include "config/app_dir.h"
#include "config/config.h"
#include "config/token.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

bool onLinux() { return std::string(platform::osName()) == "linux"; }

class Token : public ::testing::Test {
 protected:
  test::AppDirSandbox sandbox;
};

TEST_F(Token, ProtectRoundTripsAndGivesPlainBase64) {
  std::vector<std::string> texts = {"tok_abc123", "T\u00f6ken mit \u00dcml\u00e4uten \u2013 \u65e5\u672c",
                                    std::string(3000, 'x'), std::string("a\0b", 3)};
  for (const auto& text : texts) {
    auto enc = protect(text);
    ASSERT_TRUE(enc) << enc.error().message();
    EXPECT_EQ(enc->size() % 4, 0u);
    EXPECT_EQ(enc->find('\n'), std::string::npos);
    EXPECT_EQ(enc->find(text.substr(0, 8)), std::string::npos);
    ASSERT_TRUE(base64Decode(*enc));
    auto back = unprotect(*enc);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, text);
  }
  // Each sealing is fresh: the same text never gives the same stored form twice.
  EXPECT_NE(*protect("same"), *protect("same"));
}

TEST_F(Token, BadBase64FailsWithTheDecodersError) {
  auto r = unprotect("not base64!");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "illegal base64 data at input byte 3");
  // Nothing was unsealed, so no key was looked for or made.
  EXPECT_FALSE(fs::exists(sandbox.tmp().path() / "data"));
}

TEST_F(Token, DamagedOrForeignValuesFail) {
  auto enc = protect("secret-token");
  ASSERT_TRUE(enc);
  auto raw = *base64Decode(*enc);
  // The start and the sealed end of the stored bytes. (Wine's data protection leaves some
  // header fields of its blob unchecked, so the middle is not used here.)
  for (size_t i : {size_t{0}, size_t{5}, raw.size() - 20, raw.size() - 1}) {
    std::string damaged = raw;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
    EXPECT_FALSE(unprotect(base64Encode(damaged))) << "byte " << i;
  }
  EXPECT_FALSE(unprotect(base64Encode(raw.substr(0, raw.size() - 1))));
  EXPECT_FALSE(unprotect(""));

  if (onLinux()) {
    // Another user's key (another data directory) cannot open it, and neither can a
    // computer that has lost its key.
    test::TempDir other;
    {
      test::ScopedEnv data("XDG_DATA_HOME", pathText(other.path()));
      EXPECT_FALSE(unprotect(*enc));
      ASSERT_TRUE(protect("theirs"));  // makes the other user's key
      EXPECT_FALSE(unprotect(*enc));
    }
    EXPECT_TRUE(unprotect(*enc));
    fs::remove(sandbox.tmp().path() / "data" / "Halvergan" / "token.key");
    EXPECT_FALSE(unprotect(*enc));
  }
}

TEST_F(Token, KeyFileIsPrivateAndMadeOnce) {
  if (!onLinux()) GTEST_SKIP() << "the key file exists on Linux only";
  fs::path dir = sandbox.tmp().path() / "data" / "Halvergan";
  // Several first uses at once agree on one key.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (auto& s : sealed) threads.emplace_back([&s] { s = protect("racing").value_or(""); });
  for (auto& t : threads) t.join();
  for (const auto& s : sealed) {
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(unprotect(s).value_or(""), "racing");
  }
  EXPECT_EQ(fs::file_size(dir / "token.key"), 32u);
  EXPECT_EQ(fs::status(dir / "token.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary files left

  // A key file of the wrong size is reported, not replaced.
  test::writeFile(dir / "token.key", "short");
  auto r = protect("x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("token.key"), std::string::npos);
  EXPECT_EQ(test::readFile(dir / "token.key"), "short");
}

TEST_F(Token, GetTokenAndSetToken) {
  Config cfg;
  cfg.Server = "https://x.test";
  EXPECT_EQ(cfg.GetToken(), "");

  cfg.Token = "old-plain";  // a file from an older version
  EXPECT_EQ(cfg.GetToken(), "old-plain");

  ASSERT_TRUE(cfg.SetToken("new-token"));
  EXPECT_EQ(cfg.Token, "");
  EXPECT_FALSE(cfg.TokenEnc.empty());
  EXPECT_EQ(cfg.GetToken(), "new-token");

  // token_enc decides, also when it cannot be unprotected.
  cfg.Token = "plain";
  EXPECT_EQ(cfg.GetToken(), "new-token");
  cfg.TokenEnc = "garbage!";
  EXPECT_EQ(cfg.GetToken(), "");
  cfg.TokenEnc = base64Encode("well-formed base64 but not sealed");
  EXPECT_EQ(cfg.GetToken(), "");

  ASSERT_TRUE(cfg.SetToken(""));
  EXPECT_EQ(cfg.Token, "");
  EXPECT_EQ(cfg.TokenEnc, "");
  EXPECT_EQ(cfg.GetToken(), "");
}

TEST_F(Token, FailedProtectionLeavesTheRecordAlone) {
  if (!onLinux()) GTEST_SKIP() << "the key file exists on Linux only";
  fs::path dir = sandbox.tmp().path() / "data" / "Halvergan";
  fs::create_directories(dir);
  test::writeFile(dir / "token.key", "damaged key");
  Config cfg;
  cfg.Token = "kept";
  cfg.TokenEnc = "kept-enc";
  EXPECT_FALSE(cfg.SetToken("new"));
  EXPECT_EQ(cfg.Token, "kept");
  EXPECT_EQ(cfg.TokenEnc, "kept-enc");
}

TEST_F(Token, SavedFileHoldsOnlyTheProtectedToken) {
  Config cfg;
  cfg.Server = "https://x.test";
  cfg.Token = "legacy";
  ASSERT_TRUE(cfg.SetToken("the-secret-token"));
  ASSERT_TRUE(cfg.Save());
  std::string text = test::readFile(cfgPath());
  EXPECT_NE(text.find("\"token_enc\""), std::string::npos);
  EXPECT_EQ(text.find("\"token\""), std::string::npos);
  EXPECT_EQ(text.find("the-secret-token"), std::string::npos);
  auto loaded = loadConfig();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetToken(), "the-secret-token");

  ASSERT_TRUE(cfg.SetToken(""));
  ASSERT_TRUE(cfg.Save());
  text = test::readFile(cfgPath());
  EXPECT_EQ(text.find("token"), std::string::npos);
}

}  // namespace
}  // namespace hv
