#include "item/UItemData.h"

namespace fennrow {

// Replaced by the date computation; the stub lets the engine link meanwhile.
bool TItemData::ApplyProfile() { return false; }

}  // namespace fennrow
