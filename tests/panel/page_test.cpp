/*
 * Checks the panel page text that panelPage returns. The key placeholder must appear once, as the
 * script's first statement. This system's folder example and the dashboard host must be filled in.
 * The page must point at nothing outside itself, carry each element id once and stay under 16 KiB.
 * Comparing addresses across two calls shows one stored string is handed out.
 */
#include <gtest/gtest.h>

#include "common/build_info.h"
#include "panel/page.h"
#include "platform/system.h"

namespace hv {
namespace {

// Each search restarts one character past the last hit, so overlapping matches are counted: "aa"
// in "aaa" counts 2.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PanelPage, HoldsTheKeyPlaceholderOnceAsTheScriptsFirstStatement) {
  const std::string& page = panelPage();
  EXPECT_EQ(count(page, "{{KEY}}"), 1u);
  EXPECT_EQ(count(page, "{{"), 1u);  // every other placeholder was filled in
  size_t script = page.find("<script>");
  ASSERT_NE(script, std::string::npos);
  // The offset of 8 skips the "<script>" tag. The 24 characters run from the newline after it
  // through the newline that ends the KEY statement.
  EXPECT_EQ(page.substr(script + 8, 24), "\nconst KEY = '{{KEY}}';\n");
  EXPECT_EQ(&panelPage(), &page);  // built once
}

TEST(PanelPage, FillsInThisSystemsExampleAndTheDashboardHost) {
  const std::string& page = panelPage();
  std::string example = platform::examplePanelFolder();
  EXPECT_NE(page.find("placeholder=\"Or type a folder path, e.g. " + example + "\""), std::string::npos);
  EXPECT_NE(page.find(std::string("You can change the rules at ") + build::kDashboardHost + ", Settings, Permissions."),
            std::string::npos);
}

TEST(PanelPage, IsOneSelfContainedDocument) {
  const std::string& page = panelPage();
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  // Each marker would make the page load or send something elsewhere: an address scheme, a
  // resource attribute, a form, a stylesheet import or a CSS url.
  for (const char* elsewhere : {"http:", "https:", "//", "src=", "href=", "<form", "@import", "url("}) {
    // "//" would start an address; the script's comments use "// " with a space.
    size_t at = page.find(elsewhere);
    while (at != std::string::npos && std::string(elsewhere) == "//" && page.compare(at, 3, "// ") == 0) {
      at = page.find(elsewhere, at + 1);
    }
    EXPECT_EQ(at, std::string::npos) << elsewhere;
  }
  for (const char* id : {"st", "acct", "folders", "fpath", "pick", "addf", "ferr", "pause", "open", "startup", "log",
                         "ver"}) {
    EXPECT_EQ(count(page, std::string("id=\"") + id + "\""), 1u) << id;
  }
  // The bound is 16 × 1024 = 16384 bytes.
  EXPECT_LT(page.size(), 16u * 1024);
}

}  // namespace
}  // namespace hv
