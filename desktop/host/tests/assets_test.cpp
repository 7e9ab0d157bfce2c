#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "assets/asset_table.h"
#include "assets/content_policy.h"

namespace velt::host {
namespace {

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(AssetTable, GeneratedTableHoldsEveryFileSortedAndRoundTrips) {
  const AssetTable t = web_assets();
  ASSERT_EQ(t.size(), 7u);
  for (const AssetEntry* e = t.begin(); e + 1 < t.end(); ++e) EXPECT_LT(std::string(e->path), (e + 1)->path);
  const AssetEntry* page = t.find("/app/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_LT(page->size, page->raw_size);  // stored compressed
  EXPECT_NE(text(decompress(*page)).find("<title>Velt</title>"), std::string::npos);
  const AssetEntry* wasm = t.find("/assets/probe.wasm");
  ASSERT_NE(wasm, nullptr);
  EXPECT_EQ(text(decompress(*wasm)), std::string("\0asm\1\0\0\0", 8));
  const AssetEntry* empty = t.find("/assets/empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(decompress(*empty).empty());
}

TEST(AssetTable, LookupFallbacks) {
  const AssetTable t = web_assets();
  const struct {
    const char* request;
    const char* found;  // nullptr: not found
  } cases[] = {
      {"/app/index.html", "/app/index.html"},
      {"/app", "/app/index.html"},  // second fallback
      {"/app/", "/app/index.html"},
      {"/app/help", "/app/help.html"},  // first fallback
      {"/favicon.svg", "/favicon.svg"},
      {"/app/index", "/app/index.html"},
      {"/", nullptr},
      {"", nullptr},
      {"app/index.html", nullptr},  // not absolute
      {"/app/missing", nullptr},
      {"/APP/index.html", nullptr},
      {"/app/index.html/", nullptr},
      {"/assets", nullptr},
      {"/@alice", "/app/index.html"},  // a profile address is the app's page
      {"/@alice/", "/app/index.html"},
      {"/@", nullptr},
      {"/@/", nullptr},
      {"/@alice/x", nullptr},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = t.resolve(c.request);
    if (!c.found) {
      EXPECT_EQ(e, nullptr) << c.request;
    } else {
      ASSERT_NE(e, nullptr) << c.request;
      EXPECT_STREQ(e->path, c.found) << c.request;
    }
  }
}

TEST(AssetTable, DamagedStreamIsAnErrorNotGarbage) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_THROW(decompress(AssetEntry{"/x.js", junk, sizeof junk, 10, nullptr}), std::runtime_error);
  // A valid stream whose length disagrees with the table is damage too.
  const AssetEntry* real = web_assets().find("/favicon.svg");
  ASSERT_NE(real, nullptr);
  AssetEntry wrong = *real;
  wrong.raw_size += 1;
  EXPECT_THROW(decompress(wrong), std::runtime_error);
}

// Brotli carries no checksum: some single flipped bits in a stored script still decode to a
// file of the same length. Each of them must be answered with 500, never served.
TEST(AssetTable, FlippedBitsThatStillDecodeAreRefused) {
  const AssetTable t = web_assets();
  const AssetEntry* real = t.find("/assets/app-fixture.js");
  ASSERT_NE(real, nullptr);
  const std::vector<std::uint8_t> original = decompress(*real);
  std::vector<unsigned char> data(real->data, real->data + real->size);
  const AssetEntry damaged_entry{real->path, data.data(), data.size(), real->raw_size, real->sha256};
  const AssetTable damaged(&damaged_entry, 1);
  int silent = 0;
  for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
    data[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    std::vector<std::uint8_t> out(real->raw_size);
    size_t size = out.size();
    if (BrotliDecoderDecompress(data.size(), data.data(), &size, out.data()) == BROTLI_DECODER_RESULT_SUCCESS &&
        size == real->raw_size && out != original)
      ++silent;
    const AssetResponse r = serve_asset(damaged, real->path, "POLICY");
    if (r.status == 200) {
      EXPECT_EQ(r.body, original) << "bit " << bit;
    } else {
      EXPECT_EQ(r.status, 500) << "bit " << bit;
      EXPECT_EQ(text(r.body), "damaged asset");
    }
    data[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
  }
  EXPECT_GT(silent, 0);  // the damage this guards against does occur

  // A table whose digest disagrees with the file is damage as well.
  std::array<unsigned char, 32> other{};
  std::copy(real->sha256, real->sha256 + 32, other.begin());
  other[31] ^= 1;
  const AssetEntry wrong_digest{real->path, real->data, real->size, real->raw_size, other.data()};
  EXPECT_EQ(serve_asset(AssetTable(&wrong_digest, 1), real->path, "POLICY").status, 500);
  EXPECT_EQ(serve_asset(t, real->path, "POLICY").status, 200);
}

TEST(ContentType, ByExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/app/index.html", "text/html"},
      {"/assets/app-1a2b3c4d.js", "text/javascript"},
      {"/assets/app-1a2b3c4d.css", "text/css"},
      {"/assets/velt_wasm_bg-1a2b3c4d.wasm", "application/wasm"},
      {"/favicon.svg", "image/svg+xml"},
      {"/icon-180.png", "image/png"},
      {"/assets/manrope-latin-wght-normal-1a2b3c4d.woff2", "font/woff2"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/sw.js", "text/javascript"},
      {"/LICENSE", "application/octet-stream"},
      {"/a.d/file", "application/octet-stream"},  // a dot in a folder is no extension
      {"/file.HTML", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(ContentPolicy, ExactHeaderDirectiveByDirective) {
  EXPECT_EQ(content_policy({"https://velt.example", false, "", {}}),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; media-src 'self' blob:; font-src 'self' data:; "
            "connect-src 'self' ipc: wss://velt.example");
  EXPECT_EQ(content_policy({"http://127.0.0.1:8420", true, "http://ipc.localhost",
                            {"'sha256-AAAA'", "'sha256-BBBB'"}}),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA' 'sha256-BBBB'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
            "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:8420");
}

TEST(ContentPolicy, WebSocketOriginFollowsTheServerOrigin) {
  const struct {
    const char* origin;
    bool development;
    const char* ws;
  } cases[] = {
      {"http://127.0.0.1:8420", true, "ws://127.0.0.1:8420"},
      {"http://127.0.0.1:8420/", true, "ws://127.0.0.1:8420"},
      {"http://127.0.0.1:8420", false, "wss://127.0.0.1:8420"},  // plain ws only in development
      {"http://localhost:8420", true, "wss://localhost:8420"},     // and only for 127.0.0.1
      {"http://10.0.0.5", true, "wss://10.0.0.5"},
      {"https://velt.example", true, "wss://velt.example"},
      {"https://velt.example:8443", false, "wss://velt.example:8443"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(websocket_origin(ServerOrigin::parse(c.origin), c.development), c.ws) << c.origin;
}

TEST(ContentPolicy, MalformedServerOriginIsRefused) {
  // Each of these would put something other than one origin into the policy.
  for (const char* bad : {"", "127.0.0.1:8420", "ftp://velt.example", "https://", "https://velt.example/ws",
                          "https://velt.example:", "https://velt.example:99999", "https://velt.example:0",
                          "https://a b", "https://velt.example; script-src *", "https://user@velt.example"})
    EXPECT_THROW(content_policy({bad, false, "", {}}), std::invalid_argument) << bad;
}

TEST(ServeAsset, AnswersWithTypeBodyAndPolicyOnPagesOnly) {
  const AssetTable t = web_assets();
  const AssetResponse page = serve_asset(t, "/app", "POLICY");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.content_policy, "POLICY");
  EXPECT_NE(text(page.body).find("id=\"root\""), std::string::npos);

  const AssetResponse wasm = serve_asset(t, "/assets/probe.wasm", "POLICY");
  EXPECT_EQ(wasm.status, 200);
  EXPECT_EQ(wasm.content_type, "application/wasm");
  EXPECT_EQ(wasm.content_policy, "");

  const AssetResponse missing = serve_asset(t, "/nothing/here", "POLICY");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(text(missing.body), "not found");
  EXPECT_EQ(missing.content_policy, "");
}

TEST(AnswerRequest, ForeignRequestsAreNotFoundAndDamageIsAServerError) {
  const AssetResponse page = answer_request(web_assets(), "/app", "POLICY");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_policy, "POLICY");

  const AssetResponse foreign = answer_request(web_assets(), std::nullopt, "POLICY");
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(text(foreign.body), "not found");

  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  const AssetEntry damaged[] = {{"/app/index.html", junk, sizeof junk, 10, nullptr}};
  const AssetResponse r = answer_request(AssetTable(damaged, 1), "/app", "POLICY");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(text(r.body), "damaged asset");
  EXPECT_EQ(r.content_policy, "");
}

}  // namespace
}  // namespace velt::host
