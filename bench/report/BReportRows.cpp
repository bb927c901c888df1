// Report rows at the scale of a large run: the memory a row costs, and sorting a million success
// rows by a date column beside sorting a million plain doubles.
//
//   fennrow_bench_report rows                 the row store: memory per row, sorting
//   fennrow_bench_report make-tree DIR N      creates N empty files in folders of 1000 (run-report.sh)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/report/UBenchRows.h"
#include "report/UReportRows.h"

namespace fennrow {
namespace {

using bench::Fill;
using bench::ResidentBytes;

constexpr size_t kRows = 1'000'000;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <typename F>
double BestOf(int runs, F&& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, run());
  return best;
}

int RowsBenchmark() {
  using Clock = std::chrono::steady_clock;
  const size_t before = ResidentBytes();
  auto rows = std::make_unique<TReportRows>();
  const auto fillStart = Clock::now();
  Fill(*rows, kRows);
  const double fillMs = Milliseconds(Clock::now() - fillStart);
  const size_t after = ResidentBytes();
  std::printf("rows: %zu added in %.0f ms; resident growth %.1f bytes per row, held %.1f bytes per row (target <= 200)\n",
              kRows, fillMs, static_cast<double>(after - before) / kRows,
              static_cast<double>(rows->MemoryBytes()) / kRows);

  // Each sort starts from an order unrelated to the dates: the rows sorted by their random names.
  const double rowsMs = BestOf(5, [&] {
    rows->SortSuccess(static_cast<int>(TSuccessColumn::NameBefore), true);
    const auto start = Clock::now();
    rows->SortSuccess(static_cast<int>(TSuccessColumn::CreatedAfter), true);
    return Milliseconds(Clock::now() - start);
  });
  std::mt19937 rng(42);
  std::vector<double> source(kRows);
  for (double& d : source) d = 32874.0 + static_cast<double>(rng() % (35u * 365u * 86400u)) / 86400.0;
  const double plainMs = BestOf(5, [&] {
    std::vector<double> values = source;
    const auto start = Clock::now();
    std::sort(values.begin(), values.end());
    const double ms = Milliseconds(Clock::now() - start);
    if (values.front() > values.back()) std::printf("unsorted\n");
    return ms;
  });
  std::printf("sort of %zu success rows by a date column: %.1f ms; std::sort of %zu doubles: %.1f ms; "
              "ratio %.2fx (target <= 3x)\n",
              kRows, rowsMs, kRows, plainMs, rowsMs / plainMs);
  return 0;
}

int MakeTree(const std::string& folder, size_t count) {
  namespace fs = std::filesystem;
  for (size_t i = 0; i < count; ++i) {
    const fs::path dir = fs::path(folder) / (std::string("d").append(std::to_string(i / 1000)));
    if (i % 1000 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("IMG_" + std::to_string(i) + ".txt"));
  }
  return 0;
}

}  // namespace
}  // namespace fennrow

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make-tree") == 0) return fennrow::MakeTree(argv[2], std::stoull(argv[3]));
  if (argc == 2 && std::strcmp(argv[1], "rows") == 0) return fennrow::RowsBenchmark();
  std::fprintf(stderr, "usage: fennrow_bench_report rows | make-tree DIR COUNT\n");
  return 2;
}
