#include "app/UThunarActions.h"

#include <vector>

#include "app/UMenuFiles.h"

namespace fennrow {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Where our <action> elements stand: from the start of their line (when only blanks precede
// them) to the end of their line, so that taking one out leaves no trace.
struct TSpan {
  size_t Begin = 0;
  size_t End = 0;
};

struct TLayout {
  size_t RootOpen = kNone;
  size_t RootOpenEnd = kNone;  // after its ">"
  bool RootSelfClosed = false;
  size_t RootClose = kNone;  // the "<" of "</actions>"
  std::vector<TSpan> Ours;
};

struct TTag {
  std::string_view Name;
  bool Closing = false;
  bool SelfClosing = false;
  size_t End = 0;  // after its ">"
};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == kNone) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsLineStart(std::string_view text, size_t pos) {
  return pos == 0 || text[pos - 1] == '\n';
}

TSpan WholeLines(std::string_view text, size_t begin, size_t end) {
  size_t lineStart = begin;
  while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
  if (!IsLineStart(text, lineStart)) return {begin, end};
  size_t lineEnd = end;
  while (lineEnd < text.size() && (text[lineEnd] == ' ' || text[lineEnd] == '\t')) ++lineEnd;
  if (text.compare(lineEnd, 2, "\r\n") == 0) return {lineStart, lineEnd + 2};
  if (lineEnd < text.size() && text[lineEnd] == '\n') return {lineStart, lineEnd + 1};
  return {lineStart, end};
}

// Comments, CDATA sections, processing instructions and declarations: skipped whole.
bool SkipMarkup(std::string_view text, size_t& pos, std::string& error) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  for (const auto& [open, close] : kKinds) {
    if (text.compare(pos, open.size(), open) != 0) continue;
    const size_t end = text.find(close, pos + open.size());
    if (end == kNone) {
      error = "a comment or declaration is not closed";
      return false;
    }
    pos = end + close.size();
    return true;
  }
  return false;
}

bool ReadTag(std::string_view text, size_t pos, TTag& tag, std::string& error) {
  size_t at = pos + 1;
  tag.Closing = at < text.size() && text[at] == '/';
  if (tag.Closing) ++at;
  const size_t nameEnd = text.find_first_of(" \t\r\n/>", at);
  if (nameEnd == kNone || nameEnd == at) {
    error = "a tag is malformed";
    return false;
  }
  tag.Name = text.substr(at, nameEnd - at);
  char quote = 0;
  for (at = nameEnd; at < text.size(); ++at) {
    const char c = text[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      tag.SelfClosing = !tag.Closing && text[at - 1] == '/';
      tag.End = at + 1;
      return true;
    }
  }
  error = "a tag is not closed";
  return false;
}

class TUcaScanner {
 public:
  explicit TUcaScanner(std::string_view text) : m_Text(text) {}

  [[nodiscard]] bool Scan(TLayout& layout, std::string& error) {
    size_t pos = 0;
    while ((pos = m_Text.find('<', pos)) != kNone) {
      if (SkipMarkup(m_Text, pos, error)) continue;
      if (!error.empty()) return false;
      TTag tag;
      if (!ReadTag(m_Text, pos, tag, error) || !Take(tag, pos, layout, error)) return false;
      if (layout.RootSelfClosed || layout.RootClose != kNone) return true;
      pos = tag.End;
    }
    error =
        layout.RootOpen == kNone ? "there is no <actions> element" : "the <actions> element is not closed";
    return false;
  }

 private:
  bool Take(const TTag& tag, size_t pos, TLayout& layout, std::string& error) {
    const size_t depth = m_Open.size();
    if (tag.Closing) {
      if (m_Open.empty() || m_Open.back() != tag.Name) {
        error = "the element <" + std::string(tag.Name) + "> is closed where it was not open";
        return false;
      }
      m_Open.pop_back();
      if (depth == 3 && tag.Name == "unique-id")
        m_ActionId = Trimmed(m_Text.substr(m_IdStart, pos - m_IdStart));
      if (depth == 2 && tag.Name == "action" && m_ActionId.rfind(ThunarIdPrefix, 0) == 0)
        layout.Ours.push_back(WholeLines(m_Text, m_ActionStart, tag.End));
      if (depth == 1) layout.RootClose = pos;
      return true;
    }
    if (depth == 0) {
      if (tag.Name != "actions") {
        error = "the file holds <" + std::string(tag.Name) + ">, not <actions>";
        return false;
      }
      layout.RootOpen = pos;
      layout.RootOpenEnd = tag.End;
      layout.RootSelfClosed = tag.SelfClosing;
    }
    if (depth == 1 && tag.Name == "action") {
      m_ActionStart = pos;
      m_ActionId = {};
    }
    if (depth == 2 && tag.Name == "unique-id") m_IdStart = tag.End;
    if (!tag.SelfClosing) m_Open.push_back(tag.Name);
    return true;
  }

  std::string_view m_Text;
  std::vector<std::string_view> m_Open;
  size_t m_ActionStart = 0;
  size_t m_IdStart = 0;
  std::string_view m_ActionId;
};

std::string WithLineEnds(std::string_view ours, bool crlf) {
  if (!crlf) return std::string(ours);
  std::string converted;
  for (char c : ours) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::optional<std::string> Rewrite(std::string_view text, std::optional<std::string_view> ours,
                                   std::string& error) {
  error.clear();
  TLayout layout;
  if (!TUcaScanner(text).Scan(layout, error)) return std::nullopt;
  const std::string inserted = ours ? WithLineEnds(*ours, text.find("\r\n") != kNone) : std::string();
  if (layout.RootSelfClosed) {
    if (inserted.empty()) return std::string(text);
    return std::string(text.substr(0, layout.RootOpen)) + "<actions>\n" + inserted + "</actions>" +
           std::string(text.substr(layout.RootOpenEnd));
  }
  size_t insertAt = layout.RootClose;
  std::string lead;
  if (!layout.Ours.empty()) {
    insertAt = layout.Ours.front().Begin;
  } else {
    const TSpan closeLine = WholeLines(text, layout.RootClose, layout.RootClose);
    insertAt = closeLine.Begin;
    if (!IsLineStart(text, insertAt) && !inserted.empty()) lead = "\n";
  }
  std::string out;
  size_t at = 0;
  bool done = false;
  auto insert = [&] {
    out.append(text.substr(at, insertAt - at));
    out += lead + inserted;
    at = insertAt;
    done = true;
  };
  for (const TSpan& span : layout.Ours) {
    if (!done && insertAt <= span.Begin) insert();
    out.append(text.substr(at, span.Begin - at));
    at = span.End;
  }
  if (!done) insert();
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::optional<std::string> MergeThunarActions(std::string_view text, std::string_view ours,
                                              std::string& error) {
  return Rewrite(text, ours, error);
}

std::optional<std::string> RemoveThunarActions(std::string_view text, std::string& error) {
  return Rewrite(text, std::nullopt, error);
}

}  // namespace fennrow
