#include "app/UShellPayload.h"

namespace fennrow {

namespace {

constexpr char kSeparator = '|';

void AppendEncodedPath(std::string& payload, const std::string& path) {
  for (char c : path) {
    if (c == '%') {
      payload += "%25";
    } else if (c == kSeparator) {
      payload += "%7C";
    } else {
      payload += c;
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string BuildShellPayload(int x, int y, int verb, const std::vector<std::string>& paths) {
  bool escaped = false;
  for (const std::string& path : paths) escaped = escaped || path.find(kSeparator) != std::string::npos;
  std::string payload = escaped ? std::string(PayloadEscapeMarker) + kSeparator : std::string();
  payload += std::to_string(x) + kSeparator + std::to_string(y) + kSeparator + std::to_string(verb);
  for (const std::string& path : paths) {
    payload += kSeparator;
    if (escaped) {
      AppendEncodedPath(payload, path);
    } else {
      payload += path;
    }
  }
  return payload;
}

std::vector<std::string> SplitShellPayload(const std::string& payload, bool& escaped) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = payload.find(kSeparator, start);
    if (bar == std::string::npos) {
      fields.push_back(payload.substr(start));
      break;
    }
    fields.push_back(payload.substr(start, bar - start));
    start = bar + 1;
  }
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  escaped = !fields.empty() && fields.front() == PayloadEscapeMarker;
  if (escaped) fields.erase(fields.begin());
  return fields;
}

bool DecodePayloadPath(std::string_view field, std::string& path) {
  path.clear();
  path.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      path += field[i];
      continue;
    }
    if (field.size() - i < 3) return false;
    const int high = HexValue(field[i + 1]);
    const int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace fennrow
