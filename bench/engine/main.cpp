// One engine run over a tree, as the windows start it, with the debug log off.
//   fennrow_bench_engine modified DIR     sets every item's modified time
//   fennrow_bench_engine attribute DIR    the same, plus the hidden attribute
//   fennrow_bench_engine simulate DIR     a simulation of the same change, detailed logging off
//   fennrow_bench_engine shift DIR        every item's modified time one day later (a change each run)
// Prints: seconds, items succeeded, peak resident memory in KiB, CPU seconds of the whole process
// (the read-ahead threads included), CPU seconds of the walking thread.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/UAppContext.h"
#include "engine/UProcess.h"

namespace {

long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double CpuSeconds(int who) {
  rusage usage{};
  (void)getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fennrow;
  if (argc != 3) {
    std::fprintf(stderr, "usage: fennrow_bench_engine modified|attribute|simulate|shift DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  TAppContext context;
  TProcessProfile& profile = context.Profile;
  profile.SubDir = true;
  profile.DetailedLogging = false;
  profile.DateTime.Enabled = true;
  profile.DateTime.Created.Date = profile.DateTime.Created.Time = false;
  profile.DateTime.Accessed.Date = profile.DateTime.Accessed.Time = false;
  profile.DateTime.Modified.Value = EncodeDateTime(2020, 1, 1, 12, 0, 0);
  if (mode == "attribute") profile.Hidden = AttrSet;
  if (mode == "simulate") profile.Simulation = true;
  if (mode == "shift") {
    profile.DateTime.Modified.Advanced = true;
    profile.DateTime.Modified.List = Code(TTimestampMode::Offset);
    profile.DateTime.OffsetDay = 1;
  }
  context.ShellProcessItems(std::string("0|0|0|") + argv[2]);

  auto start = std::chrono::steady_clock::now();
  ProcessSelection(&context);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const TProcessResult& r = context.Result;
  std::printf("%.3f %d %ld %.3f %.3f\n", elapsed.count(), r.FilesSucceeded + r.FoldersSucceeded, PeakRssKib(),
              CpuSeconds(RUSAGE_SELF), CpuSeconds(RUSAGE_THREAD));
  return r.FilesFailed + r.FoldersFailed == 0 ? 0 : 1;
}
