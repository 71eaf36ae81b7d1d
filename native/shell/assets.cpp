/*
 * Serves the embedded interface files. A perfect hash maps each URL path to one entry of a
 * constant table, and that entry's Brotli bytes are decompressed on each request. asset_hash and
 * asset_hash_parts must match the generator's arithmetic exactly, or the stored seed and
 * displacements stop placing keys. serve_asset normalises the path, tries fallbacks ending at
 * /index.html, and pairs the body with a type taken from the extension.
 */
#include "assets.h"

#include <brotli/decode.h>

namespace varnu::shell {

std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
  // FNV-1a over the key, mixed with the seed and finished with a 64-bit avalanche.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

AssetHashParts asset_hash_parts(std::uint64_t hash, std::size_t buckets, std::size_t slots) {
  AssetHashParts p;
  // The bucket comes from the top 24 bits, f1 from the low 32 bits and f2 from bits 20 to 39, so
  // each part draws on different bits of the hash.
  p.bucket = (hash >> 40) % buckets;
  p.f1 = (hash & 0xFFFFFFFFULL) % slots;
  p.f2 = ((hash >> 20) & 0xFFFFFULL) % slots;
  return p;
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (slot_count == 0) return nullptr;
  auto parts = asset_hash_parts(asset_hash(key, seed), bucket_count, slot_count);
  std::uint64_t d1 = displacements[2 * parts.bucket];
  std::uint64_t d2 = displacements[2 * parts.bucket + 1];
  std::size_t slot = (parts.f1 + d1 * parts.f2 + d2) % slot_count;
  std::int32_t index = slots[slot];
  if (index < 0) return nullptr;
  const AssetEntry& e = entries[index];
  // Any string hashes to some slot, so comparing the stored key is what rejects paths that are not
  // in the table.
  if (key != e.key) return nullptr;
  return &e;
}

std::string content_type_for(std::string_view key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot before the last slash lies in a folder name, so "/a.b/file" gets octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string_view ext = key.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "md") return "text/markdown";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

bool brotli_decompress(const std::uint8_t* data, std::size_t size, std::size_t original_size,
                       std::vector<std::uint8_t>& out) {
  out.resize(original_size);
  std::size_t decoded = original_size;
  if (original_size == 0) {
    // An empty file still has a valid (tiny) stream; decode into a scratch byte.
    std::uint8_t scratch;
    decoded = 1;
    return BrotliDecoderDecompress(size, data, &decoded, &scratch) == BROTLI_DECODER_RESULT_SUCCESS &&
           decoded == 0;
  }
  auto result = BrotliDecoderDecompress(size, data, &decoded, out.data());
  return result == BROTLI_DECODER_RESULT_SUCCESS && decoded == original_size;
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  // One trailing slash is dropped, so "/docs/" becomes "/docs" and can then match "/docs.html" or
  // "/docs/index.html"; "/" becomes empty and then "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string base(path);
  if (base.empty()) base = "/index.html";
  if (base.front() != '/') base.insert(base.begin(), '/');

  const AssetEntry* entry = table.find(base);
  if (!entry) entry = table.find(base + ".html");
  if (!entry) entry = table.find(base + "/index.html");
  // Unknown paths fall back to /index.html, so nullopt comes only when that entry is missing too
  // or decompression fails.
  if (!entry) entry = table.find("/index.html");
  if (!entry) return std::nullopt;

  AssetResponse response;
  response.key = entry->key;
  response.content_type = content_type_for(entry->key);
  if (!brotli_decompress(entry->data, entry->size, entry->original_size, response.body)) {
    return std::nullopt;
  }
  return response;
}

}  // namespace varnu::shell
