#include "wall/redaction.h"

#include <gtest/gtest.h>

#include <string>

#include "wall/secret_patterns.h"

namespace hv {
namespace {

// Samples of each vendor form, made up, with the published prefixes.
const std::string kAws = "AKIAIOSFODNN7EXAMPLE";
const std::string kOpenAi = "sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8t";
const std::string kAnthropic = "sk-ant-api03-Zy1xWv2uTs3rQp4oNm5lKj6i";
const std::string kGithub = "ghp_16C7e42F292c6912E7710c838347Ae178B4a";
const std::string kGithubFine = "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuv";
const std::string kSlack = "xoxb-123456789012-abcdefABCDEF";
const std::string kGoogle = "AIzaSyA-1234567890abcdefghijklmnopqrstu";
const std::string kStripe = "sk_live_4eC39HqLyjWDarjtT1zdp7dc";
const std::string kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
const std::string kPem =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA1\nabcDEF+/==\n-----END RSA PRIVATE KEY-----";

TEST(SecretPatterns, CompileAndOnlyTheLastTwoHaveGroups) {
  for (const auto& p : wall::secretPatterns()) {
    ASSERT_TRUE(p.re->ok()) << p.re->error();
    EXPECT_EQ(p.re->NumberOfCapturingGroups(), p.valueGroups ? 3 : 0) << p.re->pattern();
  }
}

TEST(Redact, HidesEachKindWithinItsBounds) {
  struct Case {
    std::string text;
    std::string hidden;  // the one value expected in the map; empty when nothing is hidden
  };
  const Case cases[] = {
      {kPem, kPem},
      {"x" + kPem + "y", kPem},  // boundaries anywhere, not only at a line start
      {"-----BEGIN PRIVATE KEY-----\nA\n-----END EC PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----\nA\n-----END EC PRIVATE KEY-----"},
      {"-----BEGIN PRIVATE KEY-----\nno end", ""},
      {"-----BEGIN PUBLIC KEY-----\nA\n-----END PUBLIC KEY-----", ""},
      {"id " + kAws + ".", kAws},
      {"AKIAIOSFODNN7EXAMPL", ""},        // 15 after the prefix
      {"AKIAIOSFODNN7EXAMPLEX", ""},      // 17: no boundary after 16
      {"xAKIAIOSFODNN7EXAMPLE", ""},      // no boundary before
      {"ASIAIOSFODNN7EXAMPLE", ""},       // temporary keys have another prefix
      {kOpenAi, kOpenAi},
      {kAnthropic, kAnthropic},
      {"sk-1234567890abcdefghij", "sk-1234567890abcdefghij"},
      {"sk-1234567890abcdefghi", ""},     // 19 characters
      {"task-1234567890abcdefghijk", ""},
      {kGithub, kGithub},
      {kGithubFine, kGithubFine},
      {"gho_abcdefghijklmnopqrst", "gho_abcdefghijklmnopqrst"},
      {"ghu_abcdefghijklmnopqrst", "ghu_abcdefghijklmnopqrst"},
      {"ghs_abcdefghijklmnopqrst", "ghs_abcdefghijklmnopqrst"},
      {"ghr_abcdefghijklmnopqrst", "ghr_abcdefghijklmnopqrst"},
      {"ghx_abcdefghijklmnopqrst", ""},
      {"ghp_abcdefghijklmnopqrs", ""},    // 19 characters
      {kSlack, kSlack},
      {"xoxp-1234567890", "xoxp-1234567890"},
      {"xoxc-1234567890", ""},
      {"xoxb-123456789", ""},
      {"key=" + kGoogle, kGoogle},
      {"AIzaSyA-1234567890abcdefghijklmnopqrs", ""},  // 34 after the prefix
      {kStripe, kStripe},
      {"pk_test_abcdefghijklmnop", "pk_test_abcdefghijklmnop"},
      {"rk_live_abcdefghijklmnop", "rk_live_abcdefghijklmnop"},
      {"sk_prod_abcdefghijklmnop", ""},
      {"pk_test_abcdefghijklmno", ""},    // 15 characters
      {kJwt, kJwt},
      {"eyJhbGciOi.eyJzdWIiOi.short", ""},
      {"password = \"hunter22\"", "hunter22"},
      {"DB_PASSWORD: 'abcdef'", "abcdef"},
      {"\"apiKey\": \"abc123xyz\"", "abc123xyz"},
      {"client-secret='s3cr3t!!'", "s3cr3t!!"},
      {"password = \"short\"", ""},       // five characters
      {"password = hunter22", ""},        // unquoted
      {"postgres://user:secretpw@host/db", "secretpw"},
      {"https://user:abc@host", ""},      // three characters
      {"https://host/path@x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MarkerMap markers;
    std::string out = Redact(c.text, markers);
    if (c.hidden.empty()) {
      EXPECT_EQ(out, c.text);
      EXPECT_TRUE(markers.empty());
      continue;
    }
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers.begin()->first, "[hidden-1]");
    EXPECT_EQ(markers.begin()->second, c.hidden);
    EXPECT_EQ(out.find(c.hidden), std::string::npos);
    EXPECT_EQ(Unredact(out, markers), c.text);
  }
}

TEST(Redact, NumbersInPatternOrderAndOnFromTheMap) {
  MarkerMap markers;
  EXPECT_EQ(Redact("token " + kGithub + " then key " + kAws, markers), "token [hidden-2] then key [hidden-1]");
  EXPECT_EQ(markers.at("[hidden-1]"), kAws);
  EXPECT_EQ(markers.at("[hidden-2]"), kGithub);

  MarkerMap three{{"[hidden-1]", "a"}, {"[hidden-2]", "b"}, {"[hidden-3]", "c"}};
  EXPECT_EQ(Redact(kAws, three), "[hidden-4]");

  // Equal secrets are not merged; numbers already taken are never reused.
  MarkerMap gap{{"[hidden-2]", "kept"}};
  EXPECT_EQ(Redact(kAws + " " + kAws, gap), "[hidden-3] [hidden-4]");
  EXPECT_EQ(gap.at("[hidden-2]"), "kept");
  EXPECT_EQ(gap.size(), 3u);
}

TEST(Redact, KeepsKeyNamesQuotesAndUserNamesVisible) {
  MarkerMap markers;
  EXPECT_EQ(Redact("db_password = \"hunter22\"\nurl: mysql://admin:pa55word@db:3306/x", markers),
            "db_password = \"[hidden-1]\"\nurl: mysql://admin:[hidden-2]@db:3306/x");
  EXPECT_EQ(markers.at("[hidden-1]"), "hunter22");
  EXPECT_EQ(markers.at("[hidden-2]"), "pa55word");
}

TEST(Redact, NeverHidesAMarkerTwice) {
  MarkerMap markers;
  EXPECT_EQ(Redact("api_key = \"" + kOpenAi + "\"", markers), "api_key = \"[hidden-1]\"");
  EXPECT_EQ(markers.size(), 1u);

  MarkerMap fresh;
  const std::string already = "password: \"[hidden-7]\" and secret='x[hidden-3]yz'";
  EXPECT_EQ(Redact(already, fresh), already);
  EXPECT_TRUE(fresh.empty());
}

// Found by fuzzing: the bare marker prefix, without a number, kept a value from being
// hidden.
TEST(Redact, OnlyAWholeMarkerKeepsAValueVisible) {
  MarkerMap markers;
  EXPECT_EQ(Redact("secret='hunter2[hidden-'", markers), "secret='[hidden-1]'");
  EXPECT_EQ(Redact("https://user:pw[hidden-x]@host", markers), "https://user:[hidden-2]@host");
  EXPECT_EQ(markers.at("[hidden-2]"), "pw[hidden-x]");
  EXPECT_EQ(Unredact("secret='[hidden-1]'", markers), "secret='hunter2[hidden-'");
}

// Found by fuzzing: a marker that the text already held was given to a secret, so
// unredacting put the secret in its place too.
TEST(Redact, NeverNumbersAMarkerThatTheTextHolds) {
  MarkerMap markers;
  const std::string text = "[hidden-1] and [hidden-3] id " + kAws + " " + kGithub;
  const std::string hidden = Redact(text, markers);
  EXPECT_EQ(hidden, "[hidden-1] and [hidden-3] id [hidden-2] [hidden-4]");
  EXPECT_EQ(Unredact(hidden, markers), text);
}

TEST(Redact, ReadsTextThatIsNotUtf8) {
  MarkerMap markers;
  // A Latin-1 file: the password holds the byte F1 (n with tilde).
  EXPECT_EQ(Redact("password = \"contrase\xf1" "a\"", markers), "password = \"[hidden-1]\"");
  EXPECT_EQ(markers.at("[hidden-1]"), "contrase\xf1" "a");
  EXPECT_EQ(Redact("\xff" + kAws + "\xfe", markers), "\xff[hidden-2]\xfe");
  std::string pem = kPem;
  pem.insert(40, "\xc3\x28");
  EXPECT_EQ(Redact(pem, markers), "[hidden-3]");
  EXPECT_EQ(markers.at("[hidden-3]"), pem);
  // Values are counted in bytes: three two-byte characters are long enough.
  EXPECT_EQ(Redact("pwd='\u00e9\u00e9\u00e9'", markers), "pwd='[hidden-4]'");
}

TEST(Redact, RoundTripsEveryKind) {
  const std::string text = "const a = '" + kAws + "';\n" + kPem + "\nOPENAI=" + kOpenAi + " " + kAnthropic +
                           "\ngh: " + kGithub + ", " + kGithubFine + "\nslack " + kSlack + "\ng=" + kGoogle +
                           "\nstripe " + kStripe + "\nAuthorization: Bearer " + kJwt +
                           "\nauth_token: \"t0ken-value\"\nredis://default:redispass@cache:6379\n";
  MarkerMap markers;
  std::string hidden = Redact(text, markers);
  EXPECT_EQ(markers.size(), 12u);
  for (const auto& [marker, value] : markers) EXPECT_EQ(hidden.find(value), std::string::npos) << value;
  EXPECT_EQ(Unredact(hidden, markers), text);
  EXPECT_EQ(Redact("plain text\n", markers), "plain text\n");
}

TEST(Unredact, PutsBackKnownMarkersOnly) {
  const MarkerMap markers{{"[hidden-1]", "one"}, {"[hidden-2]", "two"}, {"[hidden-12]", "twelve"}};
  const std::pair<std::string, std::string> cases[] = {
      {"[hidden-2] and [hidden-2]", "two and two"},
      {"[hidden-12][hidden-1]", "twelveone"},
      {"[hidden-99] stays", "[hidden-99] stays"},
      {"[hidden-01] [hidden-] [hidden-1x] [hidden-1", "[hidden-01] [hidden-] [hidden-1x] [hidden-1"},
      {"[hidden-[hidden-1]]", "[hidden-one]"},
      {"no markers", "no markers"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Unredact(text, markers), want);
  }
  EXPECT_EQ(Unredact("[hidden-1]", {}), "[hidden-1]");
  // Values that hold markers are resolved in up to five rounds, and a cycle ends.
  EXPECT_EQ(Unredact("[hidden-1]", {{"[hidden-1]", "[hidden-2]"}, {"[hidden-2]", "x"}}), "x");
  EXPECT_EQ(Unredact("[hidden-1]", {{"[hidden-1]", "<[hidden-1]>"}}), "<<<<<[hidden-1]>>>>>");
}

TEST(Redaction, StaysLinearOnHostileText) {
  // Thousands of matches, of markers already in the text and of marker prefixes without
  // an end: quadratic work here would not finish within the test's time limit.
  std::string many;
  for (int i = 0; i < 40000; ++i) many += "k=" + kAws + " pwd='abcdefg' [hidden-" + std::to_string(2 * i + 1) + "] ";
  MarkerMap markers;
  std::string hidden = Redact(many, markers);
  EXPECT_EQ(markers.size(), 80000u);
  EXPECT_EQ(Unredact(hidden, markers), many);

  std::string prefixes;
  for (int i = 0; i < 200000; ++i) prefixes += "[hidden-";
  prefixes += "1]";
  EXPECT_EQ(Unredact(prefixes, {{"[hidden-1]", "x"}}), prefixes.substr(0, prefixes.size() - 10) + "x");
  std::string unterminated = "-----BEGIN PRIVATE KEY-----" + std::string(1 << 20, 'A');
  EXPECT_EQ(Redact(unterminated, markers), unterminated);
  std::string nuls(1 << 16, '\0');
  EXPECT_EQ(Redact(nuls, markers), nuls);
}

// Program output and rules also carry secrets that have no vendor form: the values of
// lines that assign to a secret variable name, and a key cut off at a size limit.
TEST(RedactOutput, HidesValuesOfSecretVariableLines) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"API_TOKEN=opaque123", "API_TOKEN=[hidden-1]"},
      {"  db_password: hunter2  \r\nnext", "  db_password: [hidden-1]  \r\nnext"},
      {"export GH_PAT=abc\n", "export GH_PAT=[hidden-1]\n"},
      {"\"client_secret\": 'xyz'", "\"client_secret\": '[hidden-1]'"},
      {"SESSION_KEY = \"a b\"", "SESSION_KEY = \"[hidden-1]\""},
      {"AWS_REGION=eu-west-1\nx=1\nNPM_CONFIG=a=b", "AWS_REGION=[hidden-1]\nx=1\nNPM_CONFIG=[hidden-2]"},
      {"API_TOKEN=" + kAws, "API_TOKEN=[hidden-1]"},  // one marker, from the vendor pattern
      // Near misses: other names, no value, a name inside a sentence, Class::member.
      {"PATH=/usr/bin", "PATH=/usr/bin"},
      {"API_TOKEN=", "API_TOKEN="},
      {"the token=abc is wrong", "the token=abc is wrong"},
      {"AuthTests::login PASSED", "AuthTests::login PASSED"},
      {"ok  tests/auth_test.go 0.1s", "ok  tests/auth_test.go 0.1s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MarkerMap markers;
    std::string hidden = RedactOutput(c.text, markers);
    EXPECT_EQ(hidden, c.want);
    EXPECT_EQ(Unredact(hidden, markers), c.text);
  }
  // Files keep the ten patterns only.
  MarkerMap markers;
  EXPECT_EQ(Redact("API_TOKEN=opaque123", markers), "API_TOKEN=opaque123");
}

TEST(RedactOutput, HidesAKeyCutOffAtTheEnd) {
  MarkerMap markers;
  const std::string cut = "before\n-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE";
  EXPECT_EQ(RedactOutput(cut, markers), "before\n[hidden-1]");
  EXPECT_EQ(markers.at("[hidden-1]"), cut.substr(7));
  // A whole key stays one marker, from the pattern.
  markers.clear();
  EXPECT_EQ(RedactOutput("-----BEGIN PRIVATE KEY-----\nA\n-----END PRIVATE KEY-----\nok", markers), "[hidden-1]\nok");
}

}  // namespace
}  // namespace hv
