#include "item/UItemData.h"

namespace fennrow {

// Replaced by the filter implementation; the stub lets the engine link meanwhile.
bool TItemData::MatchesFilters() const { return true; }

}  // namespace fennrow
