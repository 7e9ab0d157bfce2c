// The web application carried inside the program: a read-only table from request path
// to Brotli-compressed file with the SHA-256 of its bytes, generated at build time by
// velt-embed-assets. Brotli has no checksum of its own: a flipped bit can still decode to
// a file of the right length, so every file is checked against its digest when read.
// Nothing here depends on the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velt::host {

struct AssetEntry {
  const char* path;  // absolute request path, e.g. "/app/index.html"
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
  const unsigned char* sha256;  // 32 bytes: the digest of the file's bytes
};

class AssetTable {
 public:
  // `entries` must be sorted by path (the generator sorts them).
  AssetTable(const AssetEntry* entries, std::size_t count) : entries_(entries), count_(count) {}

  std::size_t size() const { return count_; }
  const AssetEntry* begin() const { return entries_; }
  const AssetEntry* end() const { return entries_ + count_; }

  // Exact lookup; nullptr when absent.
  const AssetEntry* find(std::string_view path) const;

  // The lookup the web view's requests get: the path itself, then the path followed by
  // ".html", then by "/index.html" (a path ending in "/" tries "index.html" there).
  const AssetEntry* resolve(std::string_view path) const;

 private:
  const AssetEntry* entries_;
  std::size_t count_;
};

// The file's bytes; throws std::runtime_error ("damaged asset <path>") when the stored
// stream does not decode to exactly raw_size bytes with the recorded digest.
std::vector<std::uint8_t> decompress(const AssetEntry& entry);

// The content type for a path, by its extension.
std::string_view content_type_for(std::string_view path);

// The web application's own files (web/dist-desktop, or the placeholder page when the
// web build has not run).
AssetTable web_assets();

}  // namespace velt::host
