#pragma once
// The processing coordinator and the folder traversal: one run over the context's selection.
// The walk keeps its own stack, so a tree as deep as paths allow does not deepen the native one.

#include <cstdint>
#include <string>
#include <vector>

namespace fennrow {

class TRunContext;

// The run. Throws EArgument "ProcessSelection requires an application context" without one.
void ProcessSelection(TRunContext* context);
// One item: read, walk (a folder with sub-folders on), filter, compute, write, count.
// index is the item's position in the selection, or -1 for an item found by a walk.
void ProcessPath(TRunContext& context, const std::string& path, int32_t index);
// Feeds every entry of the folder to ProcessPath; links to folders last. False on an enumeration error.
[[nodiscard]] bool ScanFolder(TRunContext& context, const std::string& folder);
// Fills the run results' newest/oldest trackers from the folder's direct children that pass the filters.
[[nodiscard]] bool ScanLeafFolder(TRunContext& context, const std::string& folder);

// One flag per selection item: it lies inside another selected folder that a recursive run walks.
[[nodiscard]] std::vector<bool> CoveredSelectionItems(TRunContext& context);

}  // namespace fennrow
