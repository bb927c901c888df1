#pragma once
// Turns the display texts of report rows ("<locale short date> hh:nn:ss") back into day counts and
// forth again. The report keeps a million rows as numbers instead of texts; a text is only kept as
// a number when formatting that number gives the very same text again, so nothing shown changes.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/UDateTime.h"

namespace fennrow {

class TDisplayDateCodec {
public:
  // Learns the field order of the current locale's short date.
  TDisplayDateCodec();

  // True when `text` is exactly what FormatDisplayDateTime gives for some value.
  [[nodiscard]] bool TryDecode(std::string_view text, TDateTime& value) const;
  // FormatDisplayDateTime, with the date texts made once per day.
  [[nodiscard]] std::string Encode(TDateTime value) const;

private:
  enum class TField : uint8_t { Day, Month, Year };

  [[nodiscard]] bool TryDecodeDate(std::string_view text, int32_t& day) const;

  TField m_Order[3] = {TField::Month, TField::Day, TField::Year};
  bool m_Learned = false;
  // Day count (whole days) by date text; INT32_MIN marks a text that is no date.
  mutable std::unordered_map<std::string, int32_t> m_Days;
  mutable TDisplayDateTimeFormatter m_Texts;
};

}  // namespace fennrow
