#pragma once
// The code words of fennrow-cli: a short name for each code of a field that stores a code of one
// of the catalogue's lists (the timestamp modes, the rename modes, the date and size filters, the
// size units), taken from the code's English text: "Add/Subtract offset values" is offset, "Name
// lowercase" name-lower. Stored profiles and scripts keep the codes; a word only stands for its
// code on the command line, and it never changes with a translation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/UMessages.h"

namespace fennrow {

struct TProfileField;

struct TCodeWord {
  int32_t Code;
  std::string_view Word;
};

// The catalogue list whose codes a field stores ("NameList": the rename modes), or nullopt.
[[nodiscard]] std::optional<TItemListId> CodeListOf(const TProfileField& field);
// The words of a list, in the catalogue's order.
[[nodiscard]] const std::vector<TCodeWord>& CodeWords(TItemListId list);
// A field's word for a code; empty when it has none.
[[nodiscard]] std::string_view CodeWord(const TProfileField& field, int32_t code);

// "no-changes, now, created-value, …": a field's words, for messages.
[[nodiscard]] std::string CodeWordList(const TProfileField& field);

// A word in any letter case, or the start of exactly one word up to a "-" ("no" for no-changes).
// False with a message when it is unknown or could be several (the caller adds what it accepts).
[[nodiscard]] bool ResolveCodeWord(const TProfileField& field, std::string_view word, int32_t& code,
                                   std::string& error);

// Every --set value of a code field that is a word, replaced by its code. Numbers and the values of
// other or unknown fields are left for the field table's own checks.
[[nodiscard]] bool ResolveCodeWords(std::vector<std::pair<std::string, std::string>>& sets,
                                    std::string& error);

}  // namespace fennrow
