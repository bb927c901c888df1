#include "engine/UNameMask.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace fennrow {

namespace {

// Invalid bytes map to this private range so that they stay distinct from every code point.
constexpr char32_t kRawByteBase = 0x110000;

std::vector<char32_t> Decode(const std::string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const size_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c >= 0) {
      out.push_back(static_cast<char32_t>(c));
    } else {
      // Each byte of an ill-formed sequence is a character of its own.
      out.push_back(kRawByteBase + s[start]);
      i = start + 1;
    }
  }
  return out;
}

char32_t Fold(char32_t c) {
  if (c >= kRawByteBase) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace

TNameMask::TNameMask(const std::string& mask) {
  const std::vector<char32_t> chars = Decode(mask);
  size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    TToken token;
    if (c == U'*') {
      token.Kind = TKind::AnyRun;
      ++i;
      // Consecutive stars are one star.
      if (!m_Tokens.empty() && m_Tokens.back().Kind == TKind::AnyRun) continue;
    } else if (c == U'?') {
      token.Kind = TKind::AnyOne;
      ++i;
    } else if (c == U'[') {
      token.Kind = TKind::Set;
      ++i;
      if (i < chars.size() && chars[i] == U'!') {
        token.Negated = true;
        ++i;
      }
      bool closed = false;
      while (i < chars.size()) {
        if (chars[i] == U']') {
          closed = true;
          ++i;
          break;
        }
        TRange range{chars[i], chars[i]};
        if (i + 2 < chars.size() && chars[i + 1] == U'-' && chars[i + 2] != U']') {
          range.High = chars[i + 2];
          i += 3;
        } else {
          ++i;
        }
        if (range.High < range.Low) throw ENameMask("Invalid character range in mask: " + mask);
        token.Ranges.push_back(range);
      }
      if (!closed) throw ENameMask("Unclosed character set in mask: " + mask);
      if (token.Ranges.empty()) throw ENameMask("Empty character set in mask: " + mask);
    } else {
      token.Char = Fold(c);
      ++i;
    }
    m_Tokens.push_back(std::move(token));
  }
}

bool TNameMask::MatchesToken(const TToken& token, char32_t c, char32_t folded) const {
  switch (token.Kind) {
    case TKind::Literal:
      return token.Char == folded;
    case TKind::AnyOne:
      return true;
    case TKind::AnyRun:
      return false;
    case TKind::Set: {
      bool in = false;
      for (const TRange& r : token.Ranges) {
        if ((c >= r.Low && c <= r.High) || (folded >= Fold(r.Low) && folded <= Fold(r.High))) {
          in = true;
          break;
        }
      }
      return in != token.Negated;
    }
  }
  return false;
}

bool TNameMask::Matches(const std::string& text) const {
  const std::vector<char32_t> chars = Decode(text);
  std::vector<char32_t> folded(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) folded[k] = Fold(chars[k]);

  // Greedy match with backtracking to the last star: linear in practice, never exponential.
  size_t t = 0, p = 0;
  size_t starToken = SIZE_MAX, starText = 0;
  while (t < chars.size()) {
    if (p < m_Tokens.size() && m_Tokens[p].Kind == TKind::AnyRun) {
      starToken = p++;
      starText = t;
    } else if (p < m_Tokens.size() && MatchesToken(m_Tokens[p], chars[t], folded[t])) {
      ++p;
      ++t;
    } else if (starToken != SIZE_MAX) {
      p = starToken + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < m_Tokens.size() && m_Tokens[p].Kind == TKind::AnyRun) ++p;
  return p == m_Tokens.size();
}

}  // namespace fennrow
