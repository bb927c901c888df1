#include "cli/UCliTasks.h"

#include <algorithm>
#include <array>

#include "cli/UCliWords.h"
#include "core/UDateTime.h"
#include "core/UPaths.h"
#include "profile/UProfile.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

using TSets = std::vector<std::pair<std::string, std::string>>;

struct TTimeTask {
  std::string_view Option;
  std::string_view Target;  // the prefix of its stored values
};

// In the order of the stored values.
constexpr std::array<TTimeTask, 4> kTimeTasks = {{
    {"--created", "Created"},
    {"--modified", "Modified"},
    {"--accessed", "Accessed"},
    {"--photo", "Photo"},
}};

struct TAttributeLetter {
  char Letter;
  std::string_view Field;
};
constexpr std::array<TAttributeLetter, 6> kAttributeLetters = {{
    {'R', "ReadOnly"},
    {'H', "Hidden"},
    {'A', "Archive"},
    {'S', "System"},
    {'C', "Compress"},
    {'I', "Index"},
}};

struct TCaseValue {
  std::string_view Value;
  TNameCode Code;
};
constexpr std::array<TCaseValue, 9> kCaseValues = {{
    {"lower", TNameCode::NameAndExtensionLower},
    {"lower-name", TNameCode::NameLower},
    {"lower-ext", TNameCode::ExtensionLower},
    {"upper", TNameCode::NameAndExtensionUpper},
    {"upper-name", TNameCode::NameUpper},
    {"upper-ext", TNameCode::ExtensionUpper},
    {"capitalize", TNameCode::NameAndExtensionCapitalize},
    {"capitalize-name", TNameCode::NameCapitalize},
    {"capitalize-ext", TNameCode::ExtensionCapitalize},
}};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A date-time, a date or a time of day, as the basic mode's Date, Time and Value.
bool ExpandTimeValue(std::string_view target, std::string when, TSets& out) {
  if (when.size() == 19 && when[10] == 'T') when[10] = ' ';
  std::string value = when;
  bool date = true;
  bool time = true;
  if (when.size() == 10) {
    value = when + " 00:00:00";
    time = false;
  } else if (when.size() == 8) {
    // Only its time of day is used; the date is today's for a photo that has no date yet.
    value = FormatIsoDateTime(StartTime()).substr(0, 11) + when;
    date = false;
  }
  TDateTime parsed = 0;
  if (!ParseIsoDateTime(value, parsed)) return false;
  const std::string t(target);
  out.insert(out.end(), {{t + "Advanced", "0"},
                         {t + "Date", date ? "1" : "0"},
                         {t + "Time", time ? "1" : "0"},
                         {t + "Value", value}});
  return true;
}

// WHEN for one target: a time, or the word of an advanced mode.
bool ExpandWhen(const TTimeTask& task, const std::string& when, TSets& out, bool& offset,
                std::string& error) {
  const std::string target(task.Target);
  if (!when.empty() && IsDigit(when.front())) {
    if (ExpandTimeValue(task.Target, when, out)) return true;
    error = std::string(task.Option) +
            " takes yyyy-mm-dd hh:nn:ss, yyyy-mm-dd, hh:nn:ss or a mode word, not \"" + when + "\"";
    return false;
  }
  const TProfileField& list = *FindProfileField(target + "List");
  int32_t code = 0;
  if (!ResolveCodeWord(list, when, code, error)) {
    error = std::string(task.Option) + ": " + error +
            "; it takes yyyy-mm-dd hh:nn:ss, yyyy-mm-dd, hh:nn:ss or a mode word: " + CodeWordList(list);
    return false;
  }
  offset = offset || code == Code(TTimestampMode::Offset);
  out.insert(out.end(), {{target + "Advanced", "1"}, {target + "List", std::to_string(code)}});
  return true;
}

// [+-]D:HH:MM:SS into the six offsets; months and years are not part of it and become 0.
bool ExpandShift(const std::string& text, TSets& out, std::string& error) {
  std::string_view rest = text;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  std::array<int, 4> parts{};
  constexpr std::array<int, 4> kMax = {999999, 23, 59, 59};
  constexpr std::array<size_t, 4> kDigits = {6, 2, 2, 2};
  bool ok = true;
  for (size_t i = 0; i < parts.size() && ok; ++i) {
    const size_t end = i + 1 < parts.size() ? rest.find(':') : rest.size();
    const std::string_view digits = rest.substr(0, end);
    ok = end != std::string_view::npos && !digits.empty() && digits.size() <= kDigits[i];
    for (char c : digits) ok = ok && IsDigit(c);
    if (!ok) break;
    parts[i] = std::stoi(std::string(digits));
    ok = parts[i] <= kMax[i];
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  if (!ok) {
    error = "--shift takes [+-]D:HH:MM:SS (days, then hours 0-23, minutes and seconds 0-59), not \"" + text +
            "\"";
    return false;
  }
  auto signedText = [&](int value) { return std::to_string(negative ? -value : value); };
  out.insert(out.end(), {{"OffsetYear", "0"},
                         {"OffsetMonth", "0"},
                         {"OffsetDay", signedText(parts[0])},
                         {"OffsetHour", signedText(parts[1])},
                         {"OffsetMinute", signedText(parts[2])},
                         {"OffsetSecond", signedText(parts[3])}});
  return true;
}

bool ExpandTimes(const TCliTasks& tasks, TSets& out, std::string& error) {
  if (tasks.Times.empty() && !tasks.Shift) return true;
  // A shift without a time task is for the photo dates.
  TSets times = tasks.Times;
  if (times.empty()) times.emplace_back("Photo", "offset");
  out.emplace_back("DateTime", "1");
  bool offset = false;
  for (const TTimeTask& task : kTimeTasks) {
    const std::string target(task.Target);
    const auto given =
        std::find_if(times.begin(), times.end(), [&](const auto& t) { return t.first == target; });
    if (given == times.end()) {
      out.insert(out.end(), {{target + "Advanced", "0"}, {target + "Date", "0"}, {target + "Time", "0"}});
    } else if (!ExpandWhen(task, given->second, out, offset, error)) {
      return false;
    }
  }
  if (!tasks.Shift) return true;
  if (!offset) {
    error =
        "--shift: no time task says offset; write --modified offset (or --photo offset, and so on) for each "
        "time to shift, or give no time task to shift the photo dates";
    return false;
  }
  return ExpandShift(*tasks.Shift, out, error);
}

bool ExpandAttributes(const std::vector<std::string>& specs, TSets& out, std::string& error) {
  std::string named;
  for (const std::string& spec : specs) {
    char sign = 0;
    for (char c : spec) {
      if (c == '+' || c == '-') {
        sign = c;
        continue;
      }
      const char letter = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      const auto it = std::find_if(kAttributeLetters.begin(), kAttributeLetters.end(),
                                   [&](const TAttributeLetter& a) { return a.Letter == letter; });
      if (sign == 0 || it == kAttributeLetters.end() || named.find(letter) != std::string::npos) {
        error = "--attributes takes + or - followed by letters of R H A S C I, each once (+R-H), not \"" +
                spec + "\"";
        return false;
      }
      named += letter;
      out.emplace_back(std::string(it->Field), sign == '+' ? "1" : "0");
    }
    if (spec.empty() || spec.back() == '+' || spec.back() == '-') {
      error = "--attributes takes + or - followed by letters of R H A S C I (+R-H), not \"" + spec + "\"";
      return false;
    }
  }
  return true;
}

bool ExpandCase(const std::string& value, TSets& out, std::string& error) {
  for (const TCaseValue& c : kCaseValues) {
    if (SameText(std::string(c.Value), value)) {
      out.emplace_back("NameList", std::to_string(Code(c.Code)));
      return true;
    }
  }
  std::string accepted;
  for (const TCaseValue& c : kCaseValues) accepted += (accepted.empty() ? "" : ", ") + std::string(c.Value);
  error = "--case takes one of " + accepted + ", not \"" + value + "\"";
  return false;
}

}  // namespace

TTaskOption ParseTaskOption(const std::vector<std::string>& args, size_t& i, TCliTasks& tasks,
                            std::string& error) {
  const std::string& arg = args[i];
  auto fail = [&](std::string message) {
    error = std::move(message);
    return TTaskOption::Failed;
  };
  auto value = [&](std::string& target) {
    if (i + 1 >= args.size()) return false;
    target = args[++i];
    return true;
  };
  auto once = [&](std::optional<std::string>& slot) {
    if (slot) return fail(arg + " is given twice");
    slot.emplace();
    return value(*slot) ? TTaskOption::Taken : fail(arg + " needs a value");
  };

  if (arg == "--recursive") {
    tasks.Recursive = true;
  } else if (arg == "--files-only") {
    tasks.FilesOnly = true;
  } else if (arg == "--folders-only") {
    tasks.FoldersOnly = true;
  } else if (arg == "--shift") {
    return once(tasks.Shift);
  } else if (arg == "--case") {
    return once(tasks.Case);
  } else if (arg == "--attributes") {
    std::string spec;
    if (!value(spec)) return fail(arg + " needs a value");
    tasks.Attributes.push_back(spec);
  } else {
    const auto task = std::find_if(kTimeTasks.begin(), kTimeTasks.end(),
                                   [&](const TTimeTask& t) { return t.Option == arg; });
    if (task == kTimeTasks.end()) return TTaskOption::NotATask;
    const std::string target(task->Target);
    for (const auto& given : tasks.Times) {
      if (given.first == target) return fail(arg + " is given twice");
    }
    std::string when;
    if (!value(when)) return fail(arg + " needs a value");
    tasks.Times.emplace_back(target, when);
  }
  return TTaskOption::Taken;
}

bool ExpandTasks(const TCliTasks& tasks, TSets& sets, std::string& error) {
  TSets out;
  if (!ExpandTimes(tasks, out, error)) return false;
  if (tasks.Recursive) out.emplace_back("SubDir", "1");
  if (tasks.FilesOnly && tasks.FoldersOnly) {
    error = "--files-only and --folders-only exclude each other";
    return false;
  }
  // Folders win over files in the stored flags, so files-only clears the folder flag first.
  if (tasks.FilesOnly) out.insert(out.end(), {{"ProcessFolder", "0"}, {"ProcessFile", "1"}});
  if (tasks.FoldersOnly) out.emplace_back("ProcessFolder", "1");
  if (!ExpandAttributes(tasks.Attributes, out, error)) return false;
  if (tasks.Case && !ExpandCase(*tasks.Case, out, error)) return false;
  sets.insert(sets.begin(), out.begin(), out.end());
  return true;
}

const std::vector<std::string_view>& TaskOptionNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> list;
    for (const TTimeTask& task : kTimeTasks) list.push_back(task.Option);
    list.insert(list.end(),
                {"--shift", "--recursive", "--files-only", "--folders-only", "--attributes", "--case"});
    return list;
  }();
  return names;
}

const std::vector<std::string_view>& CaseTaskValues() {
  static const std::vector<std::string_view> values = [] {
    std::vector<std::string_view> list;
    for (const TCaseValue& c : kCaseValues) list.push_back(c.Value);
    return list;
  }();
  return values;
}

}  // namespace fennrow
