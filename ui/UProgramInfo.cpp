#include "ui/UProgramInfo.h"

#include "core/UPaths.h"
#include "core/UPlatform.h"

#ifndef FENNROW_HOME_HOST
#define FENNROW_HOME_HOST "fennrow.example.org"
#endif

namespace fennrow {

std::string ProgramTitle() {
  return "Fennrow 11.51";
}
std::string BuildNumber() {
  return "2026.11.14.0";
}
std::string AuthorLine() {
  return "The Fennrow project and its contributors";
}
std::string LocationLine() {
  return "Free software for the Linux desktop";
}
std::string HomeHost() {
  return FENNROW_HOME_HOST;
}

std::string UserGuidePath() {
  const std::string folder = ExtractFilePath(platform::ExecutablePath());
  for (const std::string& candidate :
       {folder + "guide/fennrow-guide.html", folder + "../share/doc/fennrow/fennrow-guide.html"}) {
    if (platform::PathExists(candidate)) return candidate;
  }
  return {};
}

}  // namespace fennrow
