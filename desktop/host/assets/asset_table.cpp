#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "crypto/sha2.h"

namespace velt::host {

const AssetEntry* AssetTable::find(std::string_view path) const {
  const AssetEntry* it = std::lower_bound(
      begin(), end(), path, [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  return it != end() && std::string_view(it->path) == path ? it : nullptr;
}

const AssetEntry* AssetTable::resolve(std::string_view path) const {
  if (path.empty() || path.front() != '/') return nullptr;
  if (const AssetEntry* e = find(path)) return e;
  // A profile's address ("/@name", "/@name/") is the app showing that profile, as on the
  // server: a reload there (sign-out reloads in place) must find the page again.
  if (path.size() > 2 && path[1] == '@') {
    const std::string_view name = path.substr(2, path.back() == '/' ? path.size() - 3 : std::string_view::npos);
    if (!name.empty() && name.find('/') == std::string_view::npos) return find("/app/index.html");
  }
  const std::string p(path);
  if (const AssetEntry* e = find(p + ".html")) return e;
  // "/app/" is the page's own address as much as "/app" is: both mean the folder's page.
  return find(p.back() == '/' ? p + "index.html" : p + "/index.html");
}

std::vector<std::uint8_t> decompress(const AssetEntry& entry) {
  std::vector<std::uint8_t> out(entry.raw_size);
  size_t size = out.size();
  // An empty file compresses to a stream that decodes into an empty buffer; the decoder
  // wants a valid pointer even then.
  std::uint8_t dummy = 0;
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      entry.size, entry.data, &size, out.empty() ? &dummy : out.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != entry.raw_size || !entry.sha256 ||
      std::memcmp(crypto::sha256(out).data(), entry.sha256, crypto::Sha256::kDigestSize) != 0)
    throw std::runtime_error(std::string("damaged asset ") + entry.path);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace velt::host
