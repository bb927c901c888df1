#include "report/UDisplayDateCodec.h"

#include <climits>
#include <vector>

namespace fennrow {

namespace {

struct TDigitRun {
  int Value = 0;
  size_t Length = 0;
};

// The runs of ASCII digits of a text, at most `limit` + 1 of them (more means "not a date").
std::vector<TDigitRun> DigitRuns(std::string_view text, size_t limit) {
  std::vector<TDigitRun> runs;
  size_t i = 0;
  while (i < text.size() && runs.size() <= limit) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    TDigitRun run;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (run.Length < 6) run.Value = run.Value * 10 + (text[i] - '0');
      ++run.Length;
      ++i;
    }
    runs.push_back(run);
  }
  return runs;
}

int DateKey(int year, int month, int day) { return year * 10000 + month * 100 + day; }

}  // namespace

TDisplayDateCodec::TDisplayDateCodec() {
  const std::string probe = platform::FormatLocaleShortDate(platform::TCivilTime{2033, 11, 22, 0, 0, 0});
  const std::vector<TDigitRun> runs = DigitRuns(probe, 3);
  if (runs.size() != 3) return;
  bool seen[3] = {false, false, false};
  for (size_t i = 0; i < 3; ++i) {
    TField field;
    if (runs[i].Value == 2033 || runs[i].Value == 33) {
      field = TField::Year;
    } else if (runs[i].Value == 11) {
      field = TField::Month;
    } else if (runs[i].Value == 22) {
      field = TField::Day;
    } else {
      return;
    }
    if (seen[static_cast<int>(field)]) return;
    seen[static_cast<int>(field)] = true;
    m_Order[i] = field;
  }
  m_Learned = true;
}

bool TDisplayDateCodec::TryDecodeDate(std::string_view text, int32_t& key) const {
  std::string owned(text);
  if (auto it = m_Days.find(owned); it != m_Days.end()) {
    key = it->second;
    return key != INT32_MIN;
  }
  int32_t found = INT32_MIN;
  const std::vector<TDigitRun> runs = DigitRuns(text, 3);
  if (m_Learned && runs.size() == 3) {
    int parts[3] = {0, 0, 0};  // day, month, year
    size_t yearLength = 0;
    for (size_t i = 0; i < 3; ++i) {
      parts[static_cast<int>(m_Order[i])] = runs[i].Value;
      if (m_Order[i] == TField::Year) yearLength = runs[i].Length;
    }
    // Two-digit years name a century only by convention; the candidate that formats back to the
    // same text is taken, nearer century first.
    std::vector<int> years;
    if (yearLength == 2) {
      years = parts[2] < 69 ? std::vector<int>{2000 + parts[2], 1900 + parts[2]}
                            : std::vector<int>{1900 + parts[2], 2000 + parts[2]};
    } else {
      years = {parts[2]};
    }
    for (int year : years) {
      if (!IsValidDate(year, parts[1], parts[0])) continue;
      if (platform::FormatLocaleShortDate(platform::TCivilTime{year, parts[1], parts[0], 0, 0, 0}) == text) {
        found = DateKey(year, parts[1], parts[0]);
        break;
      }
    }
  }
  // Distinct dates are few; texts that are no date are not remembered beyond a bound.
  if (found != INT32_MIN || m_Days.size() < 65536) m_Days.emplace(std::move(owned), found);
  key = found;
  return found != INT32_MIN;
}

bool TDisplayDateCodec::TryDecode(std::string_view text, TDateTime& value) const {
  // "<date> hh:nn:ss"
  if (text.size() < 10 || text[text.size() - 9] != ' ') return false;
  const std::string_view time = text.substr(text.size() - 8);
  static constexpr char kPattern[] = "dd:dd:dd";
  for (size_t i = 0; i < 8; ++i) {
    const bool digit = time[i] >= '0' && time[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : time[i] != ':') return false;
  }
  const int hour = (time[0] - '0') * 10 + (time[1] - '0');
  const int minute = (time[3] - '0') * 10 + (time[4] - '0');
  const int second = (time[6] - '0') * 10 + (time[7] - '0');
  int32_t key = 0;
  if (!TryDecodeDate(text.substr(0, text.size() - 9), key)) return false;
  const TDateParts parts{key / 10000, key / 100 % 100, key % 100, hour, minute, second, 0};
  return TryEncodeDateTime(parts, value);
}

std::string TDisplayDateCodec::Encode(TDateTime value) const {
  std::string text;
  m_Texts.Format(value, text);
  return text;
}

}  // namespace fennrow
