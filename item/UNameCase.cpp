#include "item/UNameCase.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

#include "core/UPaths.h"

namespace fennrow {

namespace {

bool ToUtf16(const std::string& text, std::vector<UChar>& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(length) + 1, 0);
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length + 1, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

bool ToUtf8(const std::vector<UChar>& text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(length) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length + 1, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

using TMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Strict UTF-8 only: u_strFromUTF8 rejects ill-formed input, so such names are never rewritten.
std::string MapCase(const std::string& text, TMapper mapper) {
  if (text.empty()) return text;
  std::vector<UChar> source;
  if (!ToUtf16(text, source)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const auto srcLen = static_cast<int32_t>(source.size());
  int32_t length = mapper(nullptr, 0, source.data(), srcLen, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  std::vector<UChar> mapped(static_cast<size_t>(length) + 1, 0);
  status = U_ZERO_ERROR;
  length = mapper(mapped.data(), length + 1, source.data(), srcLen, "", &status);
  if (U_FAILURE(status)) return text;
  mapped.resize(static_cast<size_t>(length));
  std::string out;
  return ToUtf8(mapped, out) ? out : text;
}

int32_t Upper(UChar* d, int32_t c, const UChar* s, int32_t n, const char* l, UErrorCode* e) {
  return u_strToUpper(d, c, s, n, l, e);
}
int32_t Lower(UChar* d, int32_t c, const UChar* s, int32_t n, const char* l, UErrorCode* e) {
  return u_strToLower(d, c, s, n, l, e);
}

bool IsValidUtf8(const std::string& text) {
  std::vector<UChar> ignored;
  return ToUtf16(text, ignored);
}

}  // namespace

std::string UpperCaseUtf8(const std::string& text) {
  return MapCase(text, Upper);
}
std::string LowerCaseUtf8(const std::string& text) {
  return MapCase(text, Lower);
}

std::string CapitalizeUtf8(const std::string& text) {
  if (!IsValidUtf8(text)) return text;
  const std::string lower = LowerCaseUtf8(TrimBlanksAndControls(text));

  static constexpr const char* kSeparators = " +-_()[]{};,.";
  std::string out;
  bool wordStart = true;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(lower.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(lower.data(), i, length, c);
    const std::string character = lower.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
    if (i - start == 1 && c != 0 && std::strchr(kSeparators, static_cast<char>(c)) != nullptr) {
      wordStart = true;
      out += character;
    } else if (wordStart) {
      wordStart = false;
      out += UpperCaseUtf8(character);
    } else {
      out += character;
    }
  }
  return out;
}

std::string ConvertNameCase(const std::string& path, bool isFile, int32_t code) {
  if (code < 30 || code > 38) return path;
  const size_t slash = path.rfind(platform::PathDelimiter);
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = path.substr(0, nameStart);
  std::string name = path.substr(nameStart);
  std::string extension;
  if (isFile) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      extension = name.substr(dot);
      name.resize(dot);
    }
  }

  const int32_t kind = (code - 30) / 3;  // 0 upper, 1 lower, 2 capitalise
  const int32_t part = (code - 30) % 3;  // 0 name, 1 extension, 2 both
  auto convert = [kind](const std::string& text) {
    if (kind == 0) return UpperCaseUtf8(text);
    if (kind == 1) return LowerCaseUtf8(text);
    return CapitalizeUtf8(text);
  };
  if (part == 0 || part == 2) name = convert(name);
  if (part == 1 || part == 2) extension = convert(extension);
  return folder + name + extension;
}

}  // namespace fennrow
