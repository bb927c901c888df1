#pragma once
// Helpers shared by the test programs: temporary folders, fixture paths, small file utilities.
// Tests may use POSIX and the standard library directly; the product code may not.

#include <filesystem>
#include <optional>
#include <string>

namespace fennrow::test {

// A fresh folder under the build tree, removed (with everything in it) on destruction.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return m_Path; }
  [[nodiscard]] std::string Str() const { return m_Path.string(); }
  // Path of a child, as a string.
  [[nodiscard]] std::string Child(const std::string& name) const { return (m_Path / name).string(); }

private:
  std::filesystem::path m_Path;
};

// Sets TZ (and calls tzset()) for one test, and puts the outer value back.
class TZoneScope {
 public:
  explicit TZoneScope(const char* zone);
  ~TZoneScope();
  TZoneScope(const TZoneScope&) = delete;
  TZoneScope& operator=(const TZoneScope&) = delete;

 private:
  std::optional<std::string> m_Saved;
};

// tests/data (as CMake passes it).
[[nodiscard]] std::filesystem::path TestDataDir();
[[nodiscard]] std::filesystem::path CameraJpegDir();

// The rounds of a race, kill or fuzz loop: `quick` in the normal test run, `stress` under
// `make stress` (which sets FENNROW_STRESS=1). A fixed count either way, never a time budget.
[[nodiscard]] int StressRounds(int quick, int stress);

void WriteFile(const std::string& path, const std::string& contents);
[[nodiscard]] std::string ReadFile(const std::string& path);

}  // namespace fennrow::test
