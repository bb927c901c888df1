#include "support/UTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fennrow::test {

TTempDir::TTempDir() {
  std::random_device rd;
  auto base = std::filesystem::path(FENNROW_BINARY_DIR) / "test-tmp";
  std::filesystem::create_directories(base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / (std::string("t").append(std::to_string(rd())));
    if (std::filesystem::create_directory(candidate)) {
      m_Path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Restore write permission first so read-only entries can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           m_Path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(m_Path, ec);
}

TZoneScope::TZoneScope(const char* zone) {
  if (const char* old = std::getenv("TZ")) m_Saved = old;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

TZoneScope::~TZoneScope() {
  if (m_Saved) {
    ::setenv("TZ", m_Saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::filesystem::path TestDataDir() { return std::filesystem::path(FENNROW_TESTDATA_DIR); }
std::filesystem::path CameraJpegDir() { return TestDataDir() / "camera-jpeg"; }

int StressRounds(int quick, int stress) {
  const char* flag = std::getenv("FENNROW_STRESS");
  return flag && std::string(flag) == "1" ? stress : quick;
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace fennrow::test
