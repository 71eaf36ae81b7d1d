/*
 * Checks the generated asset table against the built UI folder named by VARNU_UI_DIST, and checks
 * the request rules of serve_asset. The first test walks every regular file of that folder, forms
 * its key as a slash plus the relative path, brotli-decompresses the matching entry and compares
 * it byte for byte with the file. It then compares the file count with the table's entry_count.
 * Further tests check that near-miss keys are absent and that paths naming no file fall back to
 * index.html. They also check that content types follow the extension and that each serve call
 * returns its own decompressed buffer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assets.h"

namespace varnu::shell {
// Declared extern so these tests read the same table that find and serve_asset are given.
extern const AssetTable kAssetTable;
}

using namespace varnu::shell;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact, so they compare equal with the decompressed entry.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string body_of(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

}  // namespace

TEST(AssetTable, EveryEntryDecompressesToItsFileOfTheBuild) {
  fs::path dist = VARNU_UI_DIST;
  std::size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes on any platform, so dist/assets/a.js becomes the key
    // "/assets/a.js".
    std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    const AssetEntry* entry = kAssetTable.find(key);
    ASSERT_NE(entry, nullptr) << key;
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(brotli_decompress(entry->data, entry->size, entry->original_size, out)) << key;
    EXPECT_EQ(std::string(out.begin(), out.end()), read_all(e.path())) << key;
  }
  // Every file was found above, so equal counts mean the table holds no entry without a file.
  EXPECT_EQ(files, kAssetTable.entry_count);
}

TEST(AssetTable, UnknownKeysAreNotFound) {
  // Lookup is exact: "/" is not mapped to index.html, case is not folded, and the leading slash is
  // required.
  for (const char* key : {"", "/", "/nope.js", "/index.htm", "/INDEX.HTML", "index.html"}) {
    EXPECT_EQ(kAssetTable.find(key), nullptr) << key;
  }
}

TEST(AssetServing, RequestPathsAreAnsweredByTheirRules) {
  std::string index = read_all(fs::path(VARNU_UI_DIST) / "index.html");
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html?x=1#top", "/index.html", "text/html"},
      {"/index#frag", "/index.html", "text/html"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/favicon.ico/", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/assets/i18n/de.json", "/index.html", "text/html"},
      {"/projects/x/board", "/index.html", "text/html"},
      {"/../../etc/passwd", "/index.html", "text/html"},
      {"/%00\xff\xfe", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(kAssetTable, c.path);
    ASSERT_TRUE(r.has_value()) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
    // Fallback cases must return the real index.html bytes, not just report its key.
    if (std::string(c.key) == "/index.html") EXPECT_EQ(body_of(*r), index) << c.path;
  }
}

TEST(AssetServing, ContentTypesFollowTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/a.html", "text/html"},       {"/a.css", "text/css"},
      {"/main-AB12CD34.js", "text/javascript"}, {"/assets/i18n/fr.json", "application/json"},
      {"/favicon.ico", "image/vnd.microsoft.icon"}, {"/assets/prompts/x.md", "text/markdown"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(AssetServing, EachRequestDecompressesIntoANewBuffer) {
  auto a = serve_asset(kAssetTable, "/");
  auto b = serve_asset(kAssetTable, "/");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->body.data(), b->body.data());
  EXPECT_EQ(a->body, b->body);
}
