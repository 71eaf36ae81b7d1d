// The interface files compiled into the executable and how a request path is
// answered from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnu::shell {

struct AssetEntry {
  const char* key;             // URL path, "/index.html"
  const std::uint8_t* data;    // Brotli-compressed bytes
  std::size_t size;            // compressed size
  std::size_t original_size;   // decompressed size
};

// A perfect-hash table: slot = (f1 + d1 * f2 + d2) % slots, where f1, f2 and
// the bucket come from one 64-bit hash of the key.
struct AssetTable {
  std::uint64_t seed;
  std::size_t bucket_count;
  const std::uint32_t* displacements;  // bucket_count pairs (d1, d2)
  std::size_t slot_count;
  const std::int32_t* slots;           // index into entries, -1 when empty
  const AssetEntry* entries;
  std::size_t entry_count;

  const AssetEntry* find(std::string_view key) const;
};

std::uint64_t asset_hash(std::string_view key, std::uint64_t seed);
// The three values derived from one hash: bucket, f1, f2.
struct AssetHashParts {
  std::uint64_t bucket, f1, f2;
};
AssetHashParts asset_hash_parts(std::uint64_t hash, std::size_t buckets, std::size_t slots);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string key;  // the entry that answered
};

// Answers a request path (everything after scheme and host) from the table:
// cut at ? or #, one trailing slash dropped, empty = index.html, then path,
// path + ".html", path + "/index.html", the entry page last.
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view path);

std::string content_type_for(std::string_view key);

bool brotli_decompress(const std::uint8_t* data, std::size_t size, std::size_t original_size,
                       std::vector<std::uint8_t>& out);

}  // namespace varnu::shell
