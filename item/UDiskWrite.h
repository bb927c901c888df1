#pragma once
// The disk operations of a write and the rollback. Each one honours simulation: it then touches
// nothing, logs what it would have done and reports success. A null context means simulation.

#include <cstdint>
#include <memory>
#include <string>

#include "core/UPlatform.h"

namespace fennrow {

class TRunContext;
class TItemData;

// True when the context's profile asks for a simulation, and when there is no context.
[[nodiscard]] bool IsSimulation(const TRunContext* context);

// A handle on the item itself (a link is not followed); null on failure and in simulation.
// `outcome`, where given, receives the file system's answer (ItemChanged: another item is there).
[[nodiscard]] std::unique_ptr<IItemHandle> DiskOpenItem(TRunContext* context, const TItemLocation& at,
                                                        TOsResult* outcome = nullptr);
[[nodiscard]] std::unique_ptr<IItemHandle> DiskOpenItem(TRunContext* context, const std::string& path);
// Writes the settable attribute bits (mask 12583); a masked value of 0 is written as Normal (128).
// `known`: the item's state as read, when nothing has changed it since.
[[nodiscard]] bool DiskSetAttributes(TRunContext* context, IItemHandle* handle, uint32_t attributes,
                                     const TNativeState* known = nullptr, TOsResult* outcome = nullptr);
[[nodiscard]] bool DiskSetAttributes(TRunContext* context, const std::string& path, uint32_t attributes);
// state 0 = uncompressed, 1 = default compression; anything else, or no handle, fails.
[[nodiscard]] bool DiskSetCompression(TRunContext* context, IItemHandle* handle, int32_t state,
                                      TOsResult* outcome = nullptr);
// A null time is kept as it is. `outcome`, when given, receives the file system's answer.
[[nodiscard]] bool DiskSetDateTime(TRunContext* context, IItemHandle* handle, const TFileTime* created,
                                   const TFileTime* accessed, const TFileTime* modified,
                                   TOsResult* outcome = nullptr);
// Identical paths need no rename; a rename never replaces an existing item.
[[nodiscard]] bool DiskRenameItem(TRunContext* context, const std::string& oldPath, const std::string& newPath);
// The same for the entry `at` (known as oldPath), renamed within its folder to newPath's name.
[[nodiscard]] bool DiskRenameItem(TRunContext* context, const TItemLocation& at, const std::string& oldPath,
                                  const std::string& newPath, TOsResult* outcome = nullptr);

// Whether a timestamp is to be written with its requested value: its target has a change and the
// requested whole seconds differ from the original ones (an unchanged time keeps its raw value).
[[nodiscard]] bool CreatedChanges(const TItemData& item);
[[nodiscard]] bool ModifiedChanges(const TItemData& item);
[[nodiscard]] bool AccessedChanges(const TItemData& item);

// Requested times (whole seconds, original sub-second part) for changed timestamps, the raw
// original times for the others. The created time is only written when it changes or the file was
// rewritten: a volume that keeps no birth time refuses any created time.
[[nodiscard]] bool SetItemTimes(TItemData& item, IItemHandle* handle);
// Opens the item's write handle and clears a file's read-only attribute when needed.
[[nodiscard]] bool EnsureWriteHandle(TItemData& item);
// Opens the item's write handle, refused when another item has taken the item's name.
[[nodiscard]] bool OpenWriteHandle(TItemData& item);
void CloseWriteHandle(TItemData& item);

// Puts back everything a failed Write changed; true when the rollback was complete.
bool RestoreOriginalState(TItemData& item);

}  // namespace fennrow
