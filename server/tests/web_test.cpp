/*
 * Checks how request targets map to files under a web root, and how file names map to content
 * types. The fixture builds a small real tree for each test, and served() flattens the result of
 * resolve_static into one string, so a case is just a target and its expected outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "static_files.h"

namespace velt::server {
namespace {
namespace fs = std::filesystem;

class WebTest : public ::testing::Test {
 protected:
  // outside is a sibling of root, so a single ".." from root reaches it.
  fs::path root, outside;
  void SetUp() override {
    char tmpl[] = "/tmp/velt-web-XXXXXX";
    // mkdtemp fills in the X's in place, so tmpl must be a writable array.
    ASSERT_TRUE(mkdtemp(tmpl));
    fs::path base = tmpl;
    root = base / "dist";
    outside = base / "secret.txt";
    fs::create_directories(root / "assets");
    fs::create_directories(root / "app");
    for (auto p : {root / "app" / "index.html", root / "assets" / "app.js", root / "sw.js",
                   root / "icon-192.png", outside})
      std::ofstream(p) << "x";
    // The link's own path lies under root but its target does not, so checking the path text alone
    // would let it through.
    fs::create_symlink(outside, root / "assets" / "link.txt");
  }
  // The parent is the temporary base, so the secret file goes too.
  void TearDown() override { fs::remove_all(root.parent_path()); }
  std::string served(std::string_view target) {
    auto t = resolve_static(root, target);
    if (t.kind == StaticTarget::redirect) return "redirect " + t.location;
    if (t.kind == StaticTarget::not_found) return "404";
    // Relative to the canonical root, so expected strings omit the random directory name.
    return t.path.lexically_relative(fs::canonical(root)).string();
  }
};

TEST_F(WebTest, MapsTheAppAndItsRootFiles) {
  EXPECT_EQ(served("/"), "redirect /app/");
  EXPECT_EQ(served("/app"), "redirect /app/");
  EXPECT_EQ(served("/app/"), "app/index.html");
  EXPECT_EQ(served("/app/?as=x#chat"), "app/index.html");
  EXPECT_EQ(served("/@alice"), "app/index.html");
  EXPECT_EQ(served("/@alice/"), "app/index.html");
  EXPECT_EQ(served("/app/assets/app.js"), "assets/app.js");
  EXPECT_EQ(served("/assets/app.js"), "assets/app.js");
  EXPECT_EQ(served("/sw.js"), "sw.js");
  EXPECT_EQ(served("/icon-192.png"), "icon-192.png");
  // %69 decodes to "i", so escapes must be decoded before the file lookup.
  EXPECT_EQ(served("/app/%69ndex.html"), "app/index.html");
}

// Covers plain and encoded dots (%2e), slashes (%2f) and backslashes (%5c), a NUL, a malformed
// escape and the symlink. The last three targets are a file that exists only under app, a target
// with no leading slash, and a directory.
TEST_F(WebTest, NothingOutsideTheRoot) {
  for (const char* t :
       {"/app/../secret.txt", "/app/..%2fsecret.txt", "/app/%2e%2e/secret.txt",
        "/assets/../../secret.txt", "/assets/link.txt", "/app/assets//app.js",
        "/app/.%2e/secret.txt", "/app/%00", "/app/a%5c..%5csecret.txt", "/app/%zz",
        "/index.html", "relative", "/app/assets"})
    EXPECT_EQ(served(t), "404") << t;
}

TEST(ContentType, ByExtension) {
  EXPECT_STREQ(content_type("a.wasm"), "application/wasm");
  EXPECT_STREQ(content_type("a.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(content_type("a.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(content_type("manifest.webmanifest"), "application/manifest+json");
  EXPECT_STREQ(content_type("f.woff2"), "font/woff2");
  EXPECT_STREQ(content_type("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace velt::server
