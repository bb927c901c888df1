#pragma once
// A folder listing whose entries' item data is read ahead on worker threads, so that a walk that
// reads every entry mostly finds the data waiting instead of making two system calls per item.

#include <memory>
#include <string>

#include "core/UPlatform.h"
#include "core/linux/ULinuxSupport.h"

namespace fennrow::posix {

// `folder` is the path the listing's folder was opened by; `work` (may be null) must outlive the
// enumeration; `open`: each entry read ahead comes opened (TFindData::Opened).
[[nodiscard]] std::unique_ptr<IFolderEnum> MakeReadAheadEnum(TDir dir, std::string folder, IEntryWork* work,
                                                             bool open);

}  // namespace fennrow::posix
