/*
 * Checks that each record type decodes from JSON text: member names match whatever their case or
 * underscores, unknown and missing members are tolerated, and a value of the wrong JSON type makes
 * the whole decode fail. The helper read joins parsing and decoding so each test sees one Status.
 */
#include "service/records.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

template <class T>
Status read(const std::string& text, T& out) {
  auto v = json::parse(text);
  // A syntax error becomes the Status error here, so a caller sees parse and decode failures the
  // same way.
  if (!v) return std::unexpected(v.error());
  return decode(*v, out);
}

TEST(Records, ReadLeniently) {
  PairStart ps;
  // The keys differ in case and underscores from the field names, and the extra member new has to
  // be ignored.
  ASSERT_TRUE(read(R"({"Device_Code":"d","USER_CODE":"U-1","verify_url":"https://v","interval":5,"expires_in":900,"new":[1]})", ps));
  EXPECT_EQ(ps.DeviceCode, "d");
  EXPECT_EQ(ps.UserCode, "U-1");
  EXPECT_EQ(ps.VerifyURL, "https://v");
  EXPECT_EQ(ps.Interval, 5);
  EXPECT_EQ(ps.ExpiresIn, 900);

  PairPoll pp;
  ASSERT_TRUE(read(R"({"status":"linked","token":"t","device_id":12,"name":"N","account":"a@b"})", pp));
  EXPECT_EQ(pp.Status, "linked");
  EXPECT_EQ(pp.Token, "t");
  EXPECT_EQ(pp.DeviceID, 12);
  EXPECT_EQ(pp.Name, "N");
  EXPECT_EQ(pp.Account, "a@b");

  Hello h;
  ASSERT_TRUE(read(R"({"name":"pc"})", h));
  EXPECT_EQ(h.Name, "pc");
  EXPECT_EQ(h.Settings, json::Json::object());  // missing members stay at zero
  EXPECT_FALSE(h.Paused);

  TaskInfo ti;
  ASSERT_TRUE(read(R"({"id":4,"state":"done","plan":{"summary":"s"},"est":1.5,"used":2,"error":"",
                      "url":"https://t/4","events":[{"id":5,"kind":"k","text":"t5"},{"id":6,"text":"t6"}]})",
                   ti));
  EXPECT_EQ(ti.ID, 4);
  EXPECT_EQ(ti.State, "done");
  EXPECT_EQ(ti.Plan["summary"], "s");
  EXPECT_DOUBLE_EQ(ti.Est, 1.5);
  EXPECT_DOUBLE_EQ(ti.Used, 2.0);
  ASSERT_EQ(ti.Events.size(), 2u);
  EXPECT_EQ(ti.Events[1].ID, 6);
  EXPECT_EQ(ti.Events[1].Text, "t6");
  TaskInfo noEvents;
  // A null array counts as absent and leaves Events empty, while a number in the same place is an
  // error.
  ASSERT_TRUE(read(R"({"events":null})", noEvents));
  EXPECT_TRUE(noEvents.Events.empty());
}

TEST(Records, WrongTypesAreErrors) {
  PairStart ps;
  // A fractional number is refused for an integer field rather than truncated, and a numeric
  // string is not converted.
  EXPECT_FALSE(read(R"({"interval":2.5})", ps));
  EXPECT_FALSE(read(R"({"interval":"5"})", ps));
  EXPECT_FALSE(read(R"([1])", ps));
  Hello h;
  EXPECT_FALSE(read(R"({"settings":[1]})", h));
  EXPECT_FALSE(read(R"({"paused":"yes"})", h));
  TaskInfo ti;
  EXPECT_FALSE(read(R"({"events":[{"id":"x"}]})", ti));
  EXPECT_FALSE(read(R"({"events":3})", ti));
}

}  // namespace
}  // namespace hv
