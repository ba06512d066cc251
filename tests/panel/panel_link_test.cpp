// Linking from the panel against the reference service, as the page sees it.
#include <gtest/gtest.h>

#include "panel/panel_fixture.h"
#include "ref_service.h"
#include "service/link.h"

namespace hv {
namespace {

using Json = json::Json;

class PanelLink : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(svc.start());
    storeConfig([&](Config& c) { c.Server = svc.url(); });
  }
  // Starts a link and waits until the code is shown (the link task then waits one step).
  ref::Pairing startLink() {
    size_t before = svc.pairings().size();
    test::Reply r = post("/api/link");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    EXPECT_TRUE(gate.waitForSleeper());
    auto pairings = svc.pairings();
    EXPECT_EQ(pairings.size(), before + 1);
    return pairings.empty() ? ref::Pairing{} : pairings.back();
  }
  // Lets the link task ask for the outcome until it ends.
  void finishLink() {
    gate.openForGood();
    tasks.joinAll();
  }
  std::string folder(const std::string& name) {
    fs::path dir = sandbox.tmp().path() / name;
    fs::create_directories(dir);
    return pathText(dir);
  }

  ref::RefService svc{ref::Options{.account = "ann@example.test", .interval = 1}};
};

TEST_F(PanelLink, ConfirmedInTheBrowser) {
  Json before = stateNow();
  EXPECT_FALSE(before.contains("pairing"));
  EXPECT_EQ(before["linked"], false);

  auto pairing = startLink();
  EXPECT_EQ(pairing.kind, "desktop");
  EXPECT_EQ(pairing.name, hostName());
  const std::string url = svc.url() + "/pair?code=" + pairing.userCode;
  Json during = stateNow();
  EXPECT_EQ(during["pairing"], (Json{{"code", pairing.userCode}, {"url", url}}));
  EXPECT_EQ(during["linked"], false);
  EXPECT_EQ(during["error"], "");
  EXPECT_EQ(openedNow(), (std::vector<std::string>{url}));

  // While the user confirms, a folder is allowed in the panel: linking keeps it.
  const std::string project = folder("project");
  ASSERT_EQ(post("/api/folders", Json{{"action", "add"}, {"path", project}}.dump()).status, 200);

  ASSERT_TRUE(svc.confirm(pairing.userCode));
  finishLink();
  Json after = stateNow();
  EXPECT_FALSE(after.contains("pairing"));
  EXPECT_EQ(after["linked"], true);
  EXPECT_EQ(after["account"], "ann@example.test");
  EXPECT_EQ(after["name"], hostName());
  EXPECT_EQ(after["error"], "");
  EXPECT_EQ(after["folders"], (Json{project}));
  Config cfg = storedConfig();
  EXPECT_EQ(cfg.GetToken(), svc.pairings().back().token);
  EXPECT_EQ(cfg.Token, "");
  EXPECT_EQ(cfg.DeviceID, svc.pairings().back().deviceID);
  EXPECT_EQ(cfg.Server, svc.url());
  EXPECT_TRUE(state->reconnect());
}

TEST_F(PanelLink, RefusedInTheBrowserShowsTheReasonUntilTheNextAttempt) {
  auto pairing = startLink();
  ASSERT_TRUE(svc.refuse(pairing.userCode));
  finishLink();
  Json s = stateNow();
  EXPECT_EQ(s["error"], "the link was refused in the browser");
  EXPECT_FALSE(s.contains("pairing"));
  EXPECT_EQ(s["linked"], false);
  EXPECT_TRUE(state->reconnect());
  EXPECT_EQ(storedConfig().TokenEnc, "");

  // A new attempt clears the reason at once.
  gate.close();
  auto second = startLink();
  EXPECT_EQ(stateNow()["error"], "");
  ASSERT_TRUE(svc.refuse(second.userCode));
  finishLink();
}

TEST_F(PanelLink, AServiceThatCannotBeReached) {
  svc.stop();
  ASSERT_EQ(post("/api/link").status, 200);
  tasks.joinAll();
  Json s = stateNow();
  EXPECT_EQ(s["error"].get<std::string>().rfind("could not reach Halvergan: ", 0), 0u) << s["error"];
  EXPECT_FALSE(s.contains("pairing"));
  EXPECT_TRUE(openedNow().empty());
  EXPECT_TRUE(state->reconnect());
}

}  // namespace
}  // namespace hv
