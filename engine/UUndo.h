#pragma once
// Undoing a whole run from its journal. The undo is a run of its own through the same context as
// any run: progress, report rows, the summary log, cancel and simulation work as they do there.
// Items are taken back in the reverse of the run's order, and only an item that is still exactly
// as the run left it; everything else is left as it is and reported.

#include <string>
#include <vector>

namespace fennrow {

class TRunContext;
struct TJournalRun;

// The reason on the row of an item that was changed, deleted, renamed or replaced after the run.
inline constexpr char ChangedSinceRunReason[] = "changed since the run, not undone";

// Undoes `run` through the context (its profile says whether this is a simulation; the scope
// becomes the run's selection). A real undo writes its own journal, as any real run does, naming
// the run it undid, so that the undo can be undone in turn.
void UndoJournalRun(TRunContext& context, const TJournalRun& run);

// The newest run in `folder` that an undo of `selection` would take back: a run of the same
// selection paths that changed something or was cut off. False when there is none.
[[nodiscard]] bool FindUndoableRun(const std::string& folder, const std::vector<std::string>& selection,
                                   TJournalRun& run);

}  // namespace fennrow
