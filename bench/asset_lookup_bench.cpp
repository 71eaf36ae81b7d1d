// Time of one asset lookup with decompression, per entry of the table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assets.h"

namespace varnu::shell {
extern const AssetTable kAssetTable;
}

using namespace varnu::shell;

int main() {
  const AssetTable& t = kAssetTable;
  std::printf("%zu entries\n", t.entry_count);
  double total_lookup_ns = 0;
  for (std::size_t i = 0; i < t.entry_count; ++i) {
    const AssetEntry& e = t.entries[i];
    // Entries over 100000 original bytes get 50 timed serves and smaller ones get 500, so large
    // decompressions do not stretch the run.
    const int reps = e.original_size > 100000 ? 50 : 500;
    std::vector<double> serve_us;
    auto t0 = std::chrono::steady_clock::now();
    // A single find is too short to time, so 100000 lookups are timed as one span and divided; a
    // failed find ends the run with status 1.
    for (int r = 0; r < 100000; ++r) {
      if (!t.find(e.key)) return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    double lookup_ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / 100000;
    total_lookup_ns += lookup_ns;
    for (int r = 0; r < reps; ++r) {
      auto a = std::chrono::steady_clock::now();
      auto resp = serve_asset(t, e.key);
      auto b = std::chrono::steady_clock::now();
      if (!resp) return 1;
      serve_us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    // Sorting lets the middle element stand for the median, and serve_us is never empty because
    // reps is at least 50.
    std::sort(serve_us.begin(), serve_us.end());
    std::printf("  %-40s %8zu -> %7zu bytes  lookup %5.0f ns  lookup+decompress median %8.1f us\n", e.key,
                e.original_size, e.size, lookup_ns, serve_us[serve_us.size() / 2]);
  }
  std::printf("mean lookup %.0f ns\n", total_lookup_ns / t.entry_count);
  return 0;
}
