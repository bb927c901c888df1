#pragma once
// What the benchmarks of the report feed: rows as a large run hands them over, and the resident
// memory of the process.
#include <fstream>
#include <random>
#include <string>

#include "core/UDateTime.h"
#include "report/UReportRows.h"

namespace fennrow::bench {

inline size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A row as a run hands it over: 1000 files per folder, camera names, dates over 35 years.
inline TLogData MakeRow(size_t i, std::mt19937& rng) {
  const TDateTime base = EncodeDateTime(1990, 1, 1);
  auto date = [&] { return base + static_cast<double>(rng() % (35u * 365u * 86400u)) / 86400.0; };
  TLogData row;
  row.Folder =
      "/srv/archive/photos/" + std::to_string(2000 + i / 100000) + "/album-" + std::to_string(i / 1000);
  row.NameBefore = "IMG_" + std::to_string(rng() % 100000000) + ".JPG";
  row.NameAfter =
      i % 2 ? row.NameBefore : "img_" + row.NameBefore.substr(4, row.NameBefore.size() - 8) + ".jpg";
  row.Success = true;
  row.AttributesBefore = "--A---";
  row.AttributesAfter = "R-A---";
  row.CreatedBefore = FormatDisplayDateTime(date());
  row.CreatedAfter = FormatDisplayDateTime(date());
  row.ModifiedBefore = FormatDisplayDateTime(date());
  row.ModifiedAfter = FormatDisplayDateTime(date());
  row.AccessedBefore = FormatDisplayDateTime(date());
  row.AccessedAfter = FormatDisplayDateTime(date());
  if (i % 4 != 0) {  // three in four are photos with a date
    row.PhotoBefore = FormatDisplayDateTime(date());
    row.PhotoAfter = FormatDisplayDateTime(date());
  }
  return row;
}

inline void Fill(TReportRows& rows, size_t count) {
  std::mt19937 rng(42);
  for (size_t i = 0; i < count; ++i) (void)rows.Add(MakeRow(i, rng));
}

}  // namespace fennrow::bench
