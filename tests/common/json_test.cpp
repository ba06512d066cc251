/*
 * Tests the JSON helpers. Reader fills the fields of a small record from parsed text through a
 * chain of get calls and reports the result through status(). The writers produce compact sorted
 * text, HTML-escaped text, or indented text that keeps insertion order.
 */
#include <gtest/gtest.h>

#include "common/json.h"

namespace hv::json {
namespace {

// The non-zero defaults let the tests see which fields a read left untouched.
struct Record {
  std::string name;
  int64_t id = 7;
  bool flag = false;
  double cost = 0;
  std::vector<std::string> items{"keep"};
};

// A parse failure is returned as is. Otherwise each get reads one key into its field, and status()
// gives the outcome of the whole chain.
Status read(const std::string& text, Record& r) {
  auto v = parse(text);
  if (!v) return std::unexpected(v.error());
  return Reader(*v).get("name", r.name).get("id", r.id).get("flag", r.flag).get("cost", r.cost).get("items", r.items).status();
}

// "name" wins over the earlier "NAME". "ID" and "Flag" still match despite their letter case, and
// unknown keys are skipped.
TEST(JsonReader, MatchesKeysLenientlyPreferringExact) {
  Record r;
  ASSERT_TRUE(read(R"({"NAME":"upper","name":"exact","ID":5,"Flag":true,"unknown":1})", r));
  EXPECT_EQ(r.name, "exact");
  EXPECT_EQ(r.id, 5);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.items, std::vector<std::string>{"keep"});  // missing leaves the field alone
}

TEST(JsonReader, NullLeavesTheField) {
  Record r;
  ASSERT_TRUE(read(R"({"id":null,"items":null})", r));
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.items, std::vector<std::string>{"keep"});
}

// A string, a fraction, a number given for a bool, wrong element types, and an integer beyond the
// signed 64-bit range each fail with an error naming the key.
TEST(JsonReader, RejectsWrongTypesWithTheKeyNamed) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"id":"5"})", "id"},        {R"({"id":1.5})", "id"},
      {R"({"flag":1})", "flag"},      {R"({"name":3})", "name"},
      {R"({"items":"x"})", "items"},  {R"({"items":[1]})", "items"},
      {R"({"id":18446744073709551615})", "id"},
  };
  for (const auto& c : cases) {
    Record r;
    auto s = read(c.text, r);
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().message().find(c.key), std::string::npos) << s.error().message();
  }
}

TEST(JsonReader, IntegerWithZeroFractionIsStillAFraction) {
  Record r;
  EXPECT_FALSE(read(R"({"id":2.0})", r));
}

TEST(JsonParse, ReportsBadText) {
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("{"));
  EXPECT_FALSE(parse("not json"));
  EXPECT_TRUE(parse(" {} "));
}

TEST(JsonWrite, CompactSortedAndSafe) {
  Json body = {{"version", "1.0.0"}, {"name", "pc"}, {"os", "Linux"}, {"kind", "cli"}};
  EXPECT_EQ(compact(body), R"({"kind":"cli","name":"pc","os":"Linux","version":"1.0.0"})");
  EXPECT_EQ(escapeHtml(compact(Json{{"a", "<b>&"}})), R"({"a":"\u003cb\u003e\u0026"})");
  EXPECT_EQ(compact(text("a\xff")), "\"a\xEF\xBF\xBD\"");
  // A raw invalid string never makes the writer throw.
  EXPECT_EQ(compact(Json("x\xc3")), "\"x\xEF\xBF\xBD\"");
}

// OrderedJson keeps insertion order rather than sorting keys, and indented uses the given one
// space per level.
TEST(JsonWrite, RecordsKeepDeclaredOrderAndIndent) {
  OrderedJson o;
  o["zeta"] = 1;
  o["alpha"] = OrderedJson::array();
  o["mid"] = nullptr;
  EXPECT_EQ(indented(o, 1), "{\n \"zeta\": 1,\n \"alpha\": [],\n \"mid\": null\n}");
}

}  // namespace
}  // namespace hv::json
