#pragma once
// File-name masks: "*" any run of characters (path delimiters included), "?" exactly one character,
// "[a-z]" one character of a set, "[!…]" one character outside it; no escape character. Matching
// ignores letter case (Unicode simple case folding). Characters are UTF-8 code points; a byte that
// is not part of valid UTF-8 counts as one character and matches only itself.

#include <cstdint>
#include <string>
#include <vector>

#include "core/UExceptions.h"

namespace fennrow {

class ENameMask : public EFennrow {
 public:
  using EFennrow::EFennrow;
  [[nodiscard]] const char* ClassName() const noexcept override { return "ENameMask"; }
};

class TNameMask {
 public:
  // Throws ENameMask for an unclosed or empty set or an inverted range.
  explicit TNameMask(const std::string& mask);

  [[nodiscard]] bool Matches(const std::string& text) const;

 private:
  struct TRange {
    char32_t Low, High;
  };
  enum class TKind { Literal, AnyOne, AnyRun, Set };
  struct TToken {
    TKind Kind = TKind::Literal;
    char32_t Char = 0;  // folded
    bool Negated = false;
    std::vector<TRange> Ranges;
  };

  [[nodiscard]] bool MatchesToken(const TToken& token, char32_t c, char32_t folded) const;

  std::vector<TToken> m_Tokens;
};

}  // namespace fennrow
