#pragma once
// Thunar's custom actions file (uca.xml, one <actions> element holding <action> elements): ours
// put in or taken out, every other byte of the file kept exactly as it was. Ours are the actions
// whose <unique-id> starts with ThunarIdPrefix (UMenuFiles.h).

#include <optional>
#include <string>
#include <string_view>

namespace fennrow {

// A new file: what Thunar itself writes before there are actions.
inline constexpr char EmptyThunarActionsFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// `text` with every one of our actions replaced by `ours` (where the first of them stood, else
// at the end of the list). nullopt with the reason in `error` when `text` is not a file of
// actions that can be edited safely: then it must be left alone.
[[nodiscard]] std::optional<std::string> MergeThunarActions(std::string_view text, std::string_view ours,
                                                            std::string& error);
// `text` without our actions (each with its indentation and line end).
[[nodiscard]] std::optional<std::string> RemoveThunarActions(std::string_view text, std::string& error);

}  // namespace fennrow
