// The report window at the scale of a large run, on the offscreen platform: a million rows arriving
// through the summary log's hand-off, the sort by "Modified - After", repaints at the top and the
// end, the memory the window adds to the rows, and drops of 10,000 names on the filter dialog.
//
//   fennrow_bench_ui [ROWS]
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/report/UBenchRows.h"
#include "ui/UEventPump.h"
#include "ui/UPRF.h"
#include "ui/UREP.h"

namespace fennrow {
namespace {

double Ms(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The time of one synchronous repaint of the list's viewport, in ms.
double RepaintMs(TReportView* list) {
  QElapsedTimer timer;
  timer.start();
  list->viewport()->repaint();
  return Ms(timer);
}

double FeedMs(TREP_Form& window, size_t count) {
  std::mt19937 rng(42);
  QElapsedTimer timer;
  timer.start();
  window.RunAgeMs = [&timer] { return timer.elapsed() + TREP_Form::GrowAfterMs; };
  // Events are handled as a run lets them be: through the event pump, after every row.
  TEventPump pump;
  window.ReportProgress({}, TRunState::Prepared);
  for (size_t i = 0; i < count; ++i) {
    window.ReportProgress(bench::MakeRow(i, rng), TRunState::Processing);
    pump.Pump();
  }
  window.ReportProgress({}, TRunState::Finishing);
  return Ms(timer);
}

double BareFeedMs(size_t count) {
  std::mt19937 rng(42);
  TReportRows rows;
  QElapsedTimer timer;
  timer.start();
  rows.ReportProgress({}, TRunState::Prepared);
  for (size_t i = 0; i < count; ++i) rows.ReportProgress(bench::MakeRow(i, rng), TRunState::Processing);
  return Ms(timer);
}

// Sorting starts from an order unrelated to the dates: the rows sorted by their random names.
double SortMs(TREP_Form& window, int column) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    window.Rows().SortSuccess(static_cast<int>(TSuccessColumn::NameBefore), true);
    window.Rows().SortSuccess(column, false);  // the click below sorts ascending
    QElapsedTimer timer;
    timer.start();
    window.SuccessListColumnClick(column);
    window.MN_SuccessList->viewport()->repaint();
    best = std::min(best, Ms(timer));
  }
  return best;
}

struct TScrollFigures {
  double Worst = 0, Median = 0;
  int Screens = 0;
};

// From the top to the end in 100 jumps and back again, repainting each screen.
TScrollFigures ScrollRepaints(TReportView* list) {
  QScrollBar* bar = list->verticalScrollBar();
  std::vector<double> times;
  for (int pass = 0; pass < 2; ++pass) {
    for (int step = 0; step <= 100; ++step) {
      const int at = pass == 0 ? step : 100 - step;
      bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * at / 100));
      QCoreApplication::processEvents();
      times.push_back(RepaintMs(list));
    }
  }
  std::sort(times.begin(), times.end());
  return {times.back(), times[times.size() / 2], static_cast<int>(times.size())};
}

double DropMsPerThousand(bool group) {
  QStringList names;
  const char* extensions[] = {".jpg", ".png", ".txt", ".nef", ".xmp"};
  for (int i = 0; i < 10000; ++i) {
    names << QStringLiteral("/srv/archive/drop/folder-%1/IMG_%2%3").arg(i % 10).arg(i).arg(extensions[i % 5]);
  }
  TProcessProfile profile;
  profile.NameFilter.Group = group;
  TPRF_Form dialog;
  dialog.LoadFromProfile(profile, true);
  QElapsedTimer timer;
  timer.start();
  dialog.FormDropFiles(names);
  return Ms(timer) / 10.0;
}

int Run(size_t count) {
  std::printf("bare report rows: %zu fed in %.0f ms\n", count, BareFeedMs(count));

  const size_t start = bench::ResidentBytes();
  TREP_Form window;
  window.show();
  QCoreApplication::processEvents();
  const size_t empty = bench::ResidentBytes();
  const double feedMs = FeedMs(window, count);
  QCoreApplication::processEvents();
  (void)RepaintMs(window.MN_SuccessList);
  const size_t filled = bench::ResidentBytes();
  const double rowsBytes = static_cast<double>(window.Rows().MemoryBytes());
  std::printf("window: empty %.1f MiB; %zu rows fed through the window in %.0f ms (%.2f us per row)\n",
              static_cast<double>(empty - start) / 1048576.0, count, feedMs, feedMs * 1000.0 / count);

  const int modifiedAfter = static_cast<int>(TSuccessColumn::ModifiedAfter);
  const double sortMs = SortMs(window, modifiedAfter);
  std::printf("sort by \"Modified - After\" with its repaint: %.0f ms (target <= 1000)\n", sortMs);
  const TScrollFigures scroll = ScrollRepaints(window.MN_SuccessList);
  std::printf(
      "repaint per screen, %d screens from the top to the end and back: median %.2f ms, worst %.2f ms "
      "(target <= 50)\n",
      scroll.Screens, scroll.Median, scroll.Worst);

  const size_t sorted = bench::ResidentBytes();
  const double rowsAfterSort = static_cast<double>(window.Rows().MemoryBytes());
  auto perRow = [&](size_t resident, double rows) {
    return (static_cast<double>(resident) - static_cast<double>(empty) - rows) / static_cast<double>(count);
  };
  std::printf(
      "rows hold %.1f bytes per row; the window adds %.1f bytes per row filled, %.1f after sorting "
      "(target <= 16)\n",
      rowsBytes / count, perRow(filled, rowsBytes), perRow(sorted, rowsAfterSort));

  std::printf(
      "drop of 10,000 names on the filter dialog: %.1f ms per thousand grouped, %.1f ungrouped "
      "(target <= 100)\n",
      DropMsPerThousand(true), DropMsPerThousand(false));
  return 0;
}

}  // namespace
}  // namespace fennrow

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const size_t count = argc > 1 ? std::stoull(argv[1]) : 1'000'000;
  QApplication app(argc, argv);
  return fennrow::Run(count);
}
