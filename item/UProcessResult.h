#pragma once
// The outcome of one run: counters, start and end time, the cancellation flag, and the
// newest/oldest trackers that the leaf-folder scan fills for the newest/oldest date modes.

#include <cstdint>

#include "core/UDateTime.h"

namespace fennrow {

class TProcessResult {
 public:
  TProcessResult();

  // Cancelled false, start time = now, counters 0, end time = start time, trackers reset.
  void Reset();
  // Sets Cancelled; end time = now.
  void Finish(bool cancelled);
  void CountExcluded(bool isFile);
  void CountOutcome(bool isFile, bool success);

  void ResetTrackers();
  // The first value after a reset sets minimum and maximum; later ones widen them.
  void Track(bool isFile, TDateTime created, TDateTime modified, TDateTime accessed);
  // The maxima when newest, else the minima; false when nothing was tracked since the reset.
  [[nodiscard]] bool Get(bool isFile, bool newest, TDateTime& created, TDateTime& modified,
                         TDateTime& accessed) const;

  bool Cancelled = false;
  TDateTime StartTime = 0;  // milliseconds 0
  TDateTime EndTime = 0;
  int32_t FilesExcluded = 0;
  int32_t FilesFailed = 0;
  int32_t FilesSucceeded = 0;
  int32_t FoldersExcluded = 0;
  int32_t FoldersFailed = 0;
  int32_t FoldersSucceeded = 0;

 private:
  struct TTracker {
    bool HasValues = false;
    TDateTime Min[3] = {0, 0, 0};  // created, modified, accessed
    TDateTime Max[3] = {0, 0, 0};
  };

  TTracker m_Files;
  TTracker m_Folders;
};

}  // namespace fennrow
