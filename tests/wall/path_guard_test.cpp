#include "wall/path_guard.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/links.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "wall/containment.h"
#include "wall/glob.h"

namespace hv {
namespace {

const std::string kOutside = "outside the allowed folder";
const std::string kSecret = "secret file";
const char kSep = wall::hostPathRules().windowsForm ? '\\' : '/';

std::string native(std::string rel) {
  for (char& c : rel) {
    if (c == '/') c = kSep;
  }
  return rel;
}

// The allowed folder for lexical cases: a real, empty folder with its links resolved.
struct Folder {
  test::TempDir tmp;
  std::string real = *platform::resolveLinks(pathText(tmp.path()));
};

TEST(SafePath, JudgesTheRelativePath) {
  Folder folder;
  // A 400-byte path of plain names, and one byte more.
  std::string long400;
  while (long400.size() < 400) long400 += std::string(49, 'n') + "/";
  long400.resize(400);
  long400.back() = 'x';
  const std::string deepButBack = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "a/";
    for (int i = 0; i < 60; ++i) s += "../";
    return s + "x";
  }();

  struct Case {
    std::string rel;
    std::string want;  // the expected clean path when accepted, else the error text
    bool accepted;
    std::vector<std::string> neverRead = {};
  };
  const Case cases[] = {
      {"", kOutside, false},
      {long400, long400, true},
      {long400 + "x", kOutside, false},
      // Forbidden characters and first characters.
      {"src\\app.c", kOutside, false},
      {"C:/x", kOutside, false},
      {"file.txt:stream", kOutside, false},
      {"/etc/hosts", kOutside, false},
      {"~/notes.txt", kOutside, false},
      {"a|b", kOutside, false},
      {std::string("a\0b", 3), kOutside, false},
      {"a*b", kOutside, false},
      {"a?b", kOutside, false},
      {"a\"b", kOutside, false},
      {"a<b", kOutside, false},
      {"a>b", kOutside, false},
      {"////", kOutside, false},
      // Cleaning.
      {"a/../b", "b", true},
      {"./a//b/./c/", "a/b/c", true},
      {deepButBack, "x", true},
      {"a/../../b", kOutside, false},
      {".", kOutside, false},
      {"./.", kOutside, false},
      {"a/..", kOutside, false},
      {"..", kOutside, false},
      {"../x", kOutside, false},
      {"..hidden/x", kOutside, false},
      {"...", kOutside, false},
      // Device names and elements ending in a dot or a space.
      {"nul", kOutside, false},
      {"docs/AUX.md", kOutside, false},
      {"LPT9.log", kOutside, false},
      {"CONIN$", kOutside, false},
      {"x/conout$.txt", kOutside, false},
      {"nul .txt", kOutside, false},
      {"COM\u00B9.txt", kOutside, false},
      {"com0.txt", "com0.txt", true},
      {"console.log", "console.log", true},
      {"notes.", kOutside, false},
      {"dir /file", kOutside, false},
      {"a./b", kOutside, false},
      // Secret files.
      {".env", kSecret, false},
      {"config/.env.local", kSecret, false},
      {".env.example", kSecret, false},
      {"keys/server.PEM", kSecret, false},
      {"id_rsa.pub", kSecret, false},
      {"terraform.tfstate.backup", kSecret, false},
      {".git/config", kSecret, false},
      {"home/.SSH/known_hosts", kSecret, false},
      {"deploy/service-account-prod.json", kSecret, false},
      {"a/../.env", kSecret, false},
      {".envrc", ".envrc", true},
      {".gitignore", ".gitignore", true},
      {"src/keys.ts", "src/keys.ts", true},
      {"logs/app.log", kSecret, false, {"*.log"}},
      {"secrets/a/b.txt", kSecret, false, {" secrets/* "}},
      {"secretsx/a.txt", "secretsx/a.txt", true, {" secrets/* "}},
      // Text that is not UTF-8 cannot name a file the same way everywhere.
      {"a\xff" "b.txt", kOutside, false},
      // New files in folders that do not exist yet.
      {"new/dir/file.txt", "new/dir/file.txt", true},
      {"caf\u00e9/\u65e5\u672c.txt", "caf\u00e9/\u65e5\u672c.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rel: " + c.rel);
    auto got = SafePath(folder.real, c.rel, c.neverRead);
    if (c.accepted) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, folder.real + kSep + native(c.want));
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
}

TEST(SafePath, RefusesWhenTheFolderCannotBeResolved) {
  Folder folder;
  for (std::string root : {std::string(), folder.real + kSep + "missing", folder.real + std::string("\0x", 2)}) {
    auto got = SafePath(root, "a.txt", {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), kOutside);
  }
}

TEST(SafePath, ErrorsAreTheTwoFixedValues) {
  Folder folder;
  EXPECT_TRUE(SafePath(folder.real, "..", {}).error().is(errOutsideFolder()));
  EXPECT_TRUE(SafePath(folder.real, ".env", {}).error().is(errSecretFile()));
}

// A tree with real symbolic links:
//   <tmp>/outside/file.txt
//   <tmp>/proj/sub/file.txt
//   <tmp>/proj/out      -> <tmp>/outside      (a folder outside)
//   <tmp>/proj/outfile  -> <tmp>/outside/file.txt
//   <tmp>/proj/inlink   -> <tmp>/proj/sub     (a folder inside)
//   <tmp>/proj/infile   -> <tmp>/proj/sub/file.txt
//   <tmp>/proj/dangling -> <tmp>/nothing
//   <tmp>/proj/loop     -> <tmp>/proj/loop
//   <tmp>/projlink      -> <tmp>/proj         (the allowed folder reached through a link)
class SafePathLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("outside/file.txt", "x");
    tmp_.write("proj/sub/file.txt", "x");
    real_ = *platform::resolveLinks(pathText(tmp_.path() / "proj"));
    struct Link {
      const char* at;
      const char* to;
      bool folder;
    };
    for (const Link& l : {Link{"proj/out", "outside", true}, Link{"proj/outfile", "outside/file.txt", false},
                          Link{"proj/inlink", "proj/sub", true}, Link{"proj/infile", "proj/sub/file.txt", false},
                          Link{"proj/dangling", "nothing", false}, Link{"proj/loop", "proj/loop", false},
                          Link{"projlink", "proj", true}}) {
      std::string at = pathText(tmp_ / l.at), to = pathText(tmp_ / l.to);
      if (auto made = platform::makeSymlink(native(to), native(at), l.folder); !made) {
        GTEST_SKIP() << "symbolic links cannot be made here: " << made.error().message();
      }
      links_.push_back(tmp_ / l.at);
    }
  }
  void TearDown() override {
    // Links go first, so that removing the tree never walks through one.
    for (const fs::path& l : links_) {
      std::error_code ec;
      fs::remove(l, ec);
    }
  }

  test::TempDir tmp_;
  std::string real_;
  std::vector<fs::path> links_;
};

TEST_F(SafePathLinks, FollowsLinksOnlyWhereTheyStayInside) {
  struct Case {
    const char* rel;
    bool accepted;
  };
  const Case cases[] = {
      {"out", false},            // a link leading out
      {"out/file.txt", false},   // a path below it
      {"out/new.txt", false},    // a new file below it
      {"outfile", false},        // a file link leading out
      {"inlink", false},         // a link inside, as the last element
      {"infile", false},         // a file link inside, as the last element
      {"inlink/file.txt", true}, // a link inside, as a parent folder
      {"inlink/new/x.txt", true},
      {"dangling", false},
      {"dangling/x.txt", false},
      {"loop", false},
      {"loop/x.txt", false},
      {"sub/file.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    auto got = SafePath(real_, c.rel, {});
    if (c.accepted) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, real_ + kSep + native(c.rel));
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().message(), kOutside);
    }
  }
}

// Found by fuzzing: a link inside the folder that leads to a secret place made the
// secret reachable under a harmless name.
TEST_F(SafePathLinks, RefusesSecretsReachedThroughALink) {
  tmp_.write("proj/.git/config", "x");
  tmp_.write("proj/.ssh/id_rsa", "x");
  tmp_.write("proj/private/a.txt", "x");
  for (auto [at, to] : {std::pair{"proj/gitlink", "proj/.git"}, std::pair{"proj/keys", "proj/.ssh"},
                        std::pair{"proj/pub", "proj/private"}, std::pair{"proj/sub/up", "proj"}}) {
    ASSERT_TRUE(platform::makeSymlink(native(pathText(tmp_ / to)), native(pathText(tmp_ / at)), true));
    links_.push_back(tmp_ / at);
  }
  for (const char* rel : {"gitlink/config", "gitlink/hooks/new.sh", "keys/id_rsa", "keys/notes.txt", "pub/a.txt",
                          "sub/up/.git/config", "sub/up/private/b.txt"}) {
    SCOPED_TRACE(rel);
    auto got = SafePath(real_, rel, {"private/*"});
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message(), kSecret);
  }
  auto plain = SafePath(real_, "sub/up/sub/file.txt", {"private/*"});
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, real_ + kSep + native("sub/up/sub/file.txt"));
}

TEST_F(SafePathLinks, ReturnsPathsOnTheFoldersRealLocation) {
  auto got = SafePath(pathText(tmp_ / "projlink"), "sub/file.txt", {});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, real_ + kSep + native("sub/file.txt"));
  EXPECT_TRUE(platform::isLink(pathText(tmp_ / "projlink")));
  EXPECT_EQ(platform::entryPresence(pathText(tmp_ / "proj/dangling")), platform::Presence::present);
  EXPECT_FALSE(platform::resolveLinks(pathText(tmp_ / "proj/loop")));
}

TEST(IsSecret, NamesFoldersAndPatterns) {
  struct Case {
    std::string path;
    bool secret;
    std::vector<std::string> neverRead = {};
  };
  const Case cases[] = {
      {".env", true},
      {".env.local", true},
      {".env.", true},
      {".envrc", false},
      {"app/server.key", true},
      {"A.PFX", true},
      {"store.jks", true},
      {"vault.kdbx", true},
      {"vpn.ovpn", true},
      {"x.p12", true},
      {"my.keystore", true},
      {"id_ed25519", true},
      {"id_ecdsa.pub", true},
      {"id_rsa.old", false},
      {".npmrc", true},
      {".pypirc", true},
      {".netrc", true},
      {".git-credentials", true},
      {".htpasswd", true},
      {"credentials", true},
      {"Credentials.JSON", true},
      {"credentials.yml", false},
      {"secret.toml", true},
      {"secrets.yml", true},
      {"secrets.yaml", true},
      {"secretsx.json", false},
      {"serviceaccount.json", true},
      {"service_account_x.json", true},
      {"service-account.yml", false},
      {"prod.tfstate", true},
      {"src/keys.ts", false},
      {"home\\.ssh\\config", true},   // either separator
      {"a/.GIT", true},
      {".aws/x", true},
      {"k/.kube/config", true},
      {".gnupg", true},
      {".docker/config.json", true},
      {".github/workflows/ci.yml", false},
      {".env/", true},                 // trailing separators ignored
      {"\xff.pem", true},              // bytes that are not UTF-8
      {"key\n.pem", true},             // a line feed in the name
      {".\u212Aube/config", true},     // the Kelvin sign lower-cases to k
      {"-rf", false},
      {"", false},
      {"///", false},
      // Never-read patterns: whole path or last element, trimmed, either separator.
      {"logs/app.log", true, {"*.log"}},
      {"app.LOG", false, {"*.log"}},
      {"logs/a.txt", true, {"logs\\*.txt"}},
      {"deep/logs/a.txt", false, {"logs/*"}},
      {"deep/logs/a.txt", true, {"*logs/*"}},
      {"notes.md", true, {"", "   ", "notes.md"}},
      {"x", false, {"", "   ", "\t"}},
      {"a.txt", false, {"[a.txt"}},  // malformed: matches nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path: " + c.path);
    EXPECT_EQ(IsSecret(c.path, c.neverRead), c.secret);
  }
}

// The secret test answers most names without running the pattern; over names built from
// the pattern's own pieces, in every letter case, it must agree with the pattern run on
// every name.
TEST(IsSecret, AgreesWithThePatternOnEveryName) {
  RE2::Options o;
  o.set_dot_nl(true);
  const RE2 pattern(
      R"re((?i)^(\.env(\..*)?|.*\.(pem|key|p12|pfx|keystore|jks|kdbx|ovpn)|id_(rsa|dsa|ecdsa|ed25519)(\.pub)?|\.npmrc|\.pypirc|\.netrc|\.git-credentials|\.htpasswd|credentials(\.json)?|secrets?\.(json|ya?ml|toml)|service[-_]?account.*\.json|.*\.tfstate(\.backup)?)$)re",
      o);
  ASSERT_TRUE(pattern.ok());
  const std::vector<std::string> heads = {"", ".", "id_", "id_rsa", "credentials", "secret", "secrets", "service",
                                          "service-account", "x", "env", "\u017Fecret", "\u212Aey", "a.b"};
  const std::vector<std::string> tails = {"", ".env", ".pem", ".key", ".keystore", ".json", ".yaml", ".pub",
                                          ".tfstate", ".tfstate.backup", ".backup", ".txt", "\n.pem", ".p\u212Ax"};
  size_t secret = 0, checked = 0;
  for (const auto& head : heads) {
    for (const auto& tail : tails) {
      for (bool upper : {false, true}) {
        std::string name = head + tail;
        if (upper) {
          for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        SCOPED_TRACE("name: " + name);
        const bool expected = RE2::FullMatch(name, pattern);
        EXPECT_EQ(IsSecret(name, {}), expected);
        EXPECT_EQ(IsSecret("dir/" + name, {}), !name.empty() && expected);
        secret += expected;
        ++checked;
      }
    }
  }
  EXPECT_GT(secret, checked / 10);  // the table reaches both answers often
  EXPECT_LT(secret, checked);
}

TEST(SecretPaths, AnswersAsIsSecretOverAWalk) {
  // Paths in walk order: files of one folder in a row, folders coming and going, secret
  // folders in any case and either separator, and the never-read patterns.
  const std::vector<std::string> paths = {
      "a.txt",        "src/a.js",        "src/.env",       "src/b.js",        "src/.GIT/config", "src/.GIT/HEAD",
      "src/c.js",     "src\\.ssh\\key", "src\\.ssh\\x",  "src/.ssh",        "docs/x.md",       "docs/x.log",
      ".aws/creds",   ".aws/other",      "aws/other",      "\u212Aube/x",     ".\u212Aube/x",    ".\u212Aube/y",
      "logs/a.txt",   "logs/b.txt",      "deep/logs/a.txt", "dir/",           "",                "///"};
  for (const std::vector<std::string>& neverRead : {std::vector<std::string>{}, std::vector<std::string>{"*.log", "logs/*"}}) {
    SecretPaths secret(neverRead);
    for (const std::string& p : paths) {
      SCOPED_TRACE("path: " + p);
      EXPECT_EQ(secret(p), IsSecret(p, neverRead));
    }
  }
}

TEST(Glob, MatchesAsDescribed) {
  struct Case {
    std::string pattern, name;
    bool match;
  };
  const Case cases[] = {
      {"*.log", "app.log", true},
      {"*.log", "logs/app.log", true},  // * crosses slashes
      {"build/*", "build/a/b.o", true},
      {"build/*", "build", false},
      {"?", "/", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?\u00e9?", "a\u00e9b", true},  // one character, not one byte
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[xa-c]", "x", true},
      {"[\u00e9-\u00ea]", "\u00ea", true},
      {"A.LOG", "a.log", false},  // case counts
      {"\\*", "\\anything", true},  // no escape character
      {"*a*b*c", "xaxbxc", true},
      {"*a*b*c", "xaxcxb", false},
      {"a*b*", "ab", true},
      {"a**b", "ab", true},
      {"ab*ba", "aba", false},  // the two ends may not overlap
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"[]", "]", false},        // malformed patterns match nothing
      {"[abc", "a", false},
      {"[abc", "[abc", false},
      {"[a-]", "a", false},
      {"[-a]", "-", false},
      {"*[", "x[", false},
      {"]", "]", true},
      {"\xff*", "\xff" "abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " ~ " + c.name);
    EXPECT_EQ(wall::globMatch(c.pattern, c.name), c.match);
  }
}

TEST(Glob, StaysFastOnLongNames) {
  std::string name(1 << 16, 'a');
  std::string pattern;
  for (int i = 0; i < 512; ++i) pattern += "*aaaaaaab";
  EXPECT_FALSE(wall::globMatch(pattern, name));
  EXPECT_TRUE(wall::globMatch("*a*a*a*a", name));
}

TEST(Inside, ComparesLexicallyUnderEitherSystemsRules) {
  const wall::PathRules windows{true, true}, windowsExact{false, true}, posix{false, false}, posixFolding{true, false};
  struct Case {
    wall::PathRules rules;
    std::string root, path;
    bool inside;
  };
  const Case cases[] = {
      {windows, "C:\\Proj", "c:\\proj\\src", true},
      {windows, "C:\\proj", "C:\\proj", true},
      {windows, "C:\\proj\\", "C:/proj/a", true},
      {windows, "C:\\proj", "C:\\proj2\\x", false},
      {windows, "C:\\proj", "D:\\proj\\x", false},
      {windows, "C:\\proj", "proj\\x", false},
      {windows, "C:\\proj", "\\proj\\x", false},
      {windows, "C:\\proj", "C:\\proj\\..\\x", false},
      {windows, "C:\\proj", "C:\\proj\\a\\..\\b", true},
      {windows, "C:\\", "C:\\x", true},
      {windows, "\\\\srv\\share\\p", "\\\\SRV\\Share\\p\\x", true},
      {windows, "\\\\srv\\share\\p", "\\\\srv\\other\\p\\x", false},
      {windows, "\\\\srv\\share", "\\\\srv\\share", true},
      {windowsExact, "C:\\Proj", "C:\\proj\\src", false},
      {posix, "/proj", "/proj/src", true},
      {posix, "/proj", "/proj", true},
      {posix, "/proj/", "/proj", true},
      {posix, "/proj", "/Proj/src", false},  // another directory on a case-sensitive system
      {posix, "/proj", "/proj2/x", false},
      {posix, "/proj", "/proj/../etc", false},
      {posix, "/proj", "/proj/a/../../etc", false},
      {posix, "/proj", "/proj/a\\..\\..\\x", true},  // a backslash is part of a name here
      {posix, "/", "/etc", true},
      {posix, "/proj", "proj/x", false},
      {posix, "/proj", "//proj/x", true},
      {posix, "/proj", "", false},
      {posix, "", "", true},
      {posix, "a", "..", false},
      {posixFolding, "/proj", "/Proj/src", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " | " + c.path);
    EXPECT_EQ(wall::insideUnder(c.root, c.path, c.rules), c.inside);
  }
}

TEST(Inside, FollowsTheHostSystem) {
  EXPECT_EQ(wall::hostPathRules().ignoreCase, platform::pathsIgnoreCase());
  if (wall::hostPathRules().windowsForm) {
    EXPECT_TRUE(inside("C:\\Proj", "c:\\proj\\src"));
    EXPECT_FALSE(inside("C:\\proj", "C:\\proj2\\x"));
  } else {
    EXPECT_TRUE(inside("/proj", "/proj/src"));
    EXPECT_EQ(inside("/proj", "/PROJ/src"), platform::pathsIgnoreCase());
  }
}

TEST(IsWindowsDeviceName, KnowsTheReservedNames) {
  struct Case {
    std::string name;
    bool device;
  };
  const Case cases[] = {
      {"nul", true},         {"Aux.txt", true},    {"com3.log", true},      {"CONOUT$.x", true},
      {"CON", true},         {"prn", true},        {"LPT9", true},          {"conin$", true},
      {"nul .txt", true},    {"COM\u00B9", true},  {"lpt\u00B3.txt", true}, {"con\u0131n$", true},
      {"console.log", false}, {"com10", false},    {"com0", false},         {"LPT0.txt", false},
      {"", false},           {"CO", false},        {"NULL", false},         {".nul", false},
      {"nul\xff", false},    {"COM\u2074", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isWindowsDeviceName(c.name), c.device);
  }
}

}  // namespace
}  // namespace hv
