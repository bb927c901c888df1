#include "item/UProcessResult.h"

namespace fennrow {

TProcessResult::TProcessResult() {
  Reset();
}

void TProcessResult::Reset() {
  Cancelled = false;
  StartTime = NowWithoutMilliseconds();
  EndTime = StartTime;
  FilesExcluded = FilesFailed = FilesSucceeded = 0;
  FoldersExcluded = FoldersFailed = FoldersSucceeded = 0;
  ResetTrackers();
}

void TProcessResult::Finish(bool cancelled) {
  Cancelled = cancelled;
  EndTime = NowWithoutMilliseconds();
}

void TProcessResult::CountExcluded(bool isFile) {
  ++(isFile ? FilesExcluded : FoldersExcluded);
}

void TProcessResult::CountOutcome(bool isFile, bool success) {
  if (isFile)
    ++(success ? FilesSucceeded : FilesFailed);
  else
    ++(success ? FoldersSucceeded : FoldersFailed);
}

void TProcessResult::ResetTrackers() {
  m_Files = TTracker{};
  m_Folders = TTracker{};
}

void TProcessResult::Track(bool isFile, TDateTime created, TDateTime modified, TDateTime accessed) {
  TTracker& t = isFile ? m_Files : m_Folders;
  const TDateTime values[3] = {created, modified, accessed};
  for (int i = 0; i < 3; ++i) {
    if (!t.HasValues) {
      t.Min[i] = t.Max[i] = values[i];
      continue;
    }
    if (DateTimeLess(values[i], t.Min[i])) t.Min[i] = values[i];
    if (DateTimeLess(t.Max[i], values[i])) t.Max[i] = values[i];
  }
  t.HasValues = true;
}

bool TProcessResult::Get(bool isFile, bool newest, TDateTime& created, TDateTime& modified,
                         TDateTime& accessed) const {
  const TTracker& t = isFile ? m_Files : m_Folders;
  if (!t.HasValues) return false;
  const TDateTime* v = newest ? t.Max : t.Min;
  created = v[0];
  modified = v[1];
  accessed = v[2];
  return true;
}

}  // namespace fennrow
