// Build-time generator.
//   assetgen assets <build folder> <out.cpp>
//     Brotli-compresses every file of the interface build, each by itself, and
//     writes the constant asset table with a perfect hash over the URL paths.
//   assetgen scripts <out.cpp> <name=file.js>...
//     Embeds the injected client scripts and their SHA-256 hashes in the form
//     a content-security policy takes for a script source.
// Any failure (unreadable file, compression error, duplicate key, no perfect
// hash) ends with a non-zero status so the build fails, never the run.
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../native/shell/assets.h"

namespace fs = std::filesystem;
using varnu::shell::asset_hash;
using varnu::shell::asset_hash_parts;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "assetgen: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) fail("cannot read " + p.string());
  return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
  // Write beside and rename, so an interrupted build leaves no half file.
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << content;
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

void emit_bytes(std::ostringstream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n  ";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  if (bytes.empty()) out << "0";
  out << "\n";
}

std::string cpp_string(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

// --- SHA-256 -----------------------------------------------------------------
std::array<std::uint8_t, 32> sha256(const std::string& data) {
  static const std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string msg = data;
  std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  msg += static_cast<char>(0x80);
  while (msg.size() % 64 != 56) msg += '\0';
  for (int i = 7; i >= 0; --i) msg += static_cast<char>((bits >> (i * 8)) & 0xff);
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = (std::uint32_t(std::uint8_t(msg[off + 4 * i])) << 24) |
             (std::uint32_t(std::uint8_t(msg[off + 4 * i + 1])) << 16) |
             (std::uint32_t(std::uint8_t(msg[off + 4 * i + 2])) << 8) |
             std::uint32_t(std::uint8_t(msg[off + 4 * i + 3]));
    }
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      std::uint32_t ch = (e & f) ^ (~e & g);
      std::uint32_t t1 = hh + S1 + ch + k[i] + w[i];
      std::uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      std::uint32_t mj = (a & b) ^ (a & c) ^ (b & c);
      std::uint32_t t2 = S0 + mj;
      hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = h[i] >> 24;
    out[4 * i + 1] = h[i] >> 16;
    out[4 * i + 2] = h[i] >> 8;
    out[4 * i + 3] = h[i];
  }
  return out;
}

std::string base64(const std::uint8_t* data, std::size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = std::uint32_t(data[i]) << 16;
    if (i + 1 < n) v |= std::uint32_t(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    r += t[(v >> 18) & 63];
    r += t[(v >> 12) & 63];
    r += i + 1 < n ? t[(v >> 6) & 63] : '=';
    r += i + 2 < n ? t[v & 63] : '=';
  }
  return r;
}

// --- perfect hash --------------------------------------------------------------
struct Phf {
  std::uint64_t seed = 0;
  std::size_t buckets = 1, slots = 1;
  std::vector<std::uint32_t> disp;
  std::vector<std::int32_t> table;
};

bool try_build(const std::vector<std::string>& keys, std::uint64_t seed, Phf& out) {
  Phf p;
  p.seed = seed;
  p.slots = std::max<std::size_t>(1, keys.size() + keys.size() / 4 + 1);
  p.buckets = std::max<std::size_t>(1, (keys.size() + 3) / 4);
  std::vector<std::vector<std::size_t>> bucket_keys(p.buckets);
  std::vector<varnu::shell::AssetHashParts> parts(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    parts[i] = asset_hash_parts(asset_hash(keys[i], seed), p.buckets, p.slots);
    bucket_keys[parts[i].bucket].push_back(i);
  }
  std::vector<std::size_t> order(p.buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return bucket_keys[a].size() > bucket_keys[b].size(); });
  p.disp.assign(2 * p.buckets, 0);
  p.table.assign(p.slots, -1);
  for (std::size_t b : order) {
    auto& members = bucket_keys[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < p.slots && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < p.slots && !placed; ++d2) {
        std::vector<std::size_t> chosen;
        bool ok = true;
        for (std::size_t i : members) {
          std::size_t s = (parts[i].f1 + std::uint64_t(d1) * parts[i].f2 + d2) % p.slots;
          if (p.table[s] != -1 || std::find(chosen.begin(), chosen.end(), s) != chosen.end()) {
            ok = false;
            break;
          }
          chosen.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t j = 0; j < members.size(); ++j) p.table[chosen[j]] = std::int32_t(members[j]);
        p.disp[2 * b] = d1;
        p.disp[2 * b + 1] = d2;
        placed = true;
      }
    }
    if (!placed) return false;
  }
  out = std::move(p);
  return true;
}

int gen_assets(const fs::path& dir, const fs::path& out_path) {
  if (!fs::is_directory(dir)) fail("not a folder: " + dir.string());
  std::vector<std::pair<std::string, fs::path>> files;
  std::set<std::string> seen;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dir).generic_string();
    std::string key = "/" + rel;
    if (!seen.insert(key).second) fail("duplicate asset key " + key);
    files.emplace_back(key, e.path());
  }
  std::sort(files.begin(), files.end());
  if (seen.find("/index.html") == seen.end()) fail("the build has no index.html");

  std::vector<std::string> keys;
  for (auto& f : files) keys.push_back(f.first);
  Phf phf;
  bool built = false;
  for (std::uint64_t seed = 1; seed < 10000 && !built; ++seed) built = try_build(keys, seed, phf);
  if (!built) fail("no perfect hash found for " + std::to_string(keys.size()) + " keys");

  std::ostringstream out;
  out << "// Generated by assetgen from the interface build. Do not edit.\n"
      << "#include \"assets.h\"\n\nnamespace varnu::shell {\nnamespace {\n";
  std::size_t total_in = 0, total_out = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string content = read_file(files[i].second);
    std::size_t cap = BrotliEncoderMaxCompressedSize(content.size());
    if (cap == 0) cap = content.size() + 1024;
    std::string compressed(cap, '\0');
    std::size_t out_size = cap;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                               &out_size, reinterpret_cast<std::uint8_t*>(compressed.data()))) {
      fail("cannot compress " + files[i].first);
    }
    compressed.resize(out_size);
    total_in += content.size();
    total_out += out_size;
    out << "const std::uint8_t asset_" << i << "[] = {";
    emit_bytes(out, compressed);
    out << "};\n";
    files[i].second = std::to_string(content.size()) + ":" + std::to_string(out_size);
  }
  out << "const AssetEntry entries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto sizes = files[i].second.string();
    auto colon = sizes.find(':');
    out << "  {" << cpp_string(files[i].first) << ", asset_" << i << ", " << sizes.substr(colon + 1)
        << ", " << sizes.substr(0, colon) << "},\n";
  }
  out << "};\nconst std::uint32_t displacements[] = {";
  for (auto d : phf.disp) out << d << ",";
  out << "};\nconst std::int32_t slots[] = {";
  for (auto s : phf.table) out << s << ",";
  out << "};\n}  // namespace\n\n"
      << "extern const AssetTable kAssetTable = {" << phf.seed << "ULL, " << phf.buckets
      << ", displacements, " << phf.slots << ", slots, entries, " << files.size() << "};\n"
      << "}  // namespace varnu::shell\n";
  write_file(out_path, out.str());
  std::cerr << "assetgen: " << files.size() << " files, " << total_in << " bytes -> " << total_out
            << " bytes\n";
  return 0;
}

int gen_scripts(const fs::path& out_path, const std::vector<std::string>& specs) {
  std::ostringstream out;
  out << "// Generated by assetgen from native/shell/scripts. Do not edit.\n"
      << "#include \"scripts.h\"\n\nnamespace varnu::shell {\n\n";
  std::vector<std::string> hashes;
  for (auto& spec : specs) {
    auto eq = spec.find('=');
    if (eq == std::string::npos) fail("bad script spec " + spec);
    std::string name = spec.substr(0, eq);
    std::string content = read_file(spec.substr(eq + 1));
    auto digest = sha256(content);
    hashes.push_back("'sha256-" + base64(digest.data(), digest.size()) + "'");
    out << "const std::string& script_" << name << "() {\n  static const std::string s(";
    // Split the literal to stay under compiler limits.
    for (std::size_t i = 0; i < content.size(); i += 2000) {
      out << "\n    " << cpp_string(content.substr(i, 2000));
    }
    if (content.empty()) out << "\"\"";
    out << ", " << content.size() << ");\n  return s;\n}\n\n";
  }
  out << "const std::vector<std::string>& script_hashes() {\n  static const std::vector<std::string> h = {";
  for (auto& h : hashes) out << "\n    " << cpp_string(h) << ",";
  out << "\n  };\n  return h;\n}\n\n}  // namespace varnu::shell\n";
  write_file(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "assets") return gen_assets(args[1], args[2]);
  if (args.size() >= 2 && args[0] == "scripts") {
    return gen_scripts(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  std::cerr << "usage: assetgen assets <dir> <out.cpp> | assetgen scripts <out.cpp> name=file...\n";
  return 2;
}
