// panel.json, the port probe and the panel key.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "config/app_dir.h"
#include "panel/panel_fixture.h"
#include "panel/panel_info.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

// The file holds compact JSON with the keys in port, key, pid order. On linux the file is mode
// 0600 and its directory 0700.
TEST(PanelInfo, WrittenCompactInItsOrderAndOwnerOnly) {
  test::AppDirSandbox sandbox;
  ASSERT_TRUE(writePanelInfo({51234, "abc", 4242}));
  EXPECT_EQ(test::readFile(panelFile()), R"({"port":51234,"key":"abc","pid":4242})");
  if (std::string(platform::osName()) == "linux") {
    // Masking with perms::all drops any special bits, so only the nine permission bits are
    // compared.
    EXPECT_EQ(fs::status(panelFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(sandbox.dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // A second write replaces the first, and reading back gives the later values.
  ASSERT_TRUE(writePanelInfo({7, "def", 1}));
  auto info = readPanelInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Port, 7);
  EXPECT_EQ(info->Key, "def");
  EXPECT_EQ(info->PID, 1);
}

TEST(PanelInfo, ReadLeniently) {
  test::AppDirSandbox sandbox;
  EXPECT_FALSE(readPanelInfo());  // no file
  fs::create_directories(sandbox.dir());
  // Key names match in any letter case and unknown fields are ignored. A missing port reads as 0,
  // and a negative port is still read. A string port, an array, text that is not JSON and an empty
  // file all fail to read.
  struct Case {
    std::string text;
    bool reads;
    int64_t port;
  } cases[] = {
      {R"({"port":5,"key":"k","pid":1})", true, 5},
      {R"({"PORT":6,"Key":"k","extra":[1]})", true, 6},
      {R"({"key":"k"})", true, 0},
      {R"({"port":-3})", true, -3},
      {R"({"port":"5"})", false, 0},
      {"[5]", false, 0},
      {"not json", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    test::writeFile(panelFile(), c.text);
    auto info = readPanelInfo();
    EXPECT_EQ(bool(info), c.reads) << c.text;
    if (info) {
      EXPECT_EQ(info->Port, c.port) << c.text;
    }
  }
}

TEST(PortOpen, OnlyWhereSomethingListens) {
  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  EXPECT_TRUE(portOpen(port));  // accepting is the system's work once it listens
  test::serveThenStop(server, port);
  EXPECT_FALSE(portOpen(port));
  // Zero, negative, above 65535 and very large values all report false.
  for (int64_t bad : {0LL, -1LL, 65536LL, 1LL << 40}) EXPECT_FALSE(portOpen(bad)) << bad;
}

// randHex(n) yields 2n lowercase hex digits, two per byte asked for. The 20 keys must also all
// differ.
TEST(RandHex, LowercaseHexOfTwiceTheLength) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    auto key = randHex(24);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 48u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 20u);
  // Zero bytes gives an empty string rather than an error.
  EXPECT_EQ(randHex(0).value(), "");
  EXPECT_EQ(randHex(1000).value().size(), 2000u);
}

}  // namespace
}  // namespace hv
