#pragma once
// Photo rewrites that a run did not finish (killed, power lost): found through the files they left
// beside the photo, repaired, and the leftovers removed — by the walk that meets them, before the
// photo is written again, and on request (fennrow-cli --recover).

#include <memory>
#include <string>
#include <vector>

#include "core/UPlatform.h"

namespace fennrow {

class TRunContext;

// For a walk, at each entry of the folder `folderPrefix` (ending in the delimiter), open as
// `folder`: true when the entry is a leftover of a photo rewrite, which is then no item; outside a
// simulation the rewrite it belongs to is repaired on the spot, through the folder's handle.
[[nodiscard]] bool SkipRewriteLeftover(TRunContext& context, const std::shared_ptr<IFolderHandle>& folder,
                                       const std::string& folderPrefix, const std::string& name);

// "/p/a.jpg: torn by an interrupted rewrite; restored from its backup"
[[nodiscard]] std::string DescribeRecovery(const TRecoveredRewrite& found);
void LogRecovery(const TRecoveredRewrite& found, const char* context);

// Repairs every interrupted rewrite under the paths: a folder with its sub-folders (links are not
// followed), a file within its folder. One line per photo or leftover found, or one saying that
// there was none. False when something was left as found or a folder could not be read.
[[nodiscard]] bool RecoverRewrites(IFileSystem& fileSystem, const std::vector<std::string>& paths,
                                   std::vector<std::string>& lines);

}  // namespace fennrow
