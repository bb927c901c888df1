#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "cli/UCliOptions.h"
#include "cli/UCliRun.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

// The run in this process, its settings in a folder of its own.
class CliRowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* outer = std::getenv("XDG_CONFIG_HOME");
    m_HadConfig = outer != nullptr;
    if (outer) m_OuterConfig = outer;
    ::setenv("XDG_CONFIG_HOME", m_Dir.Child("config").c_str(), 1);
    std::filesystem::create_directories(m_Dir.Path() / "data" / "sub");
    std::filesystem::create_directories(m_Dir.Path() / "reports");
    for (const char* name : {"data/a.txt", "data/sub/b.txt"}) test::WriteFile(m_Dir.Child(name), "x");
  }
  void TearDown() override {
    if (m_HadConfig) {
      ::setenv("XDG_CONFIG_HOME", m_OuterConfig.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  test::TTempDir m_Dir;
  bool m_HadConfig = false;
  std::string m_OuterConfig;
};

TEST_F(CliRowsTest, KeepsReportRowsOnlyForDetailsOrAnExport) {
  struct Case {
    std::vector<std::string> options;
    size_t rows;
  };
  const std::string reports = m_Dir.Child("reports");
  const Case cases[] = {{{"--simulate"}, 0},
                        {{}, 0},
                        {{"--simulate", "--set", "DetailedLogging=1"}, 0},
                        {{"--simulate", "--details"}, 4},
                        {{"--simulate", "--export", reports}, 4},
                        {{"--details"}, 4}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--recursive", "--attributes", "+H", m_Dir.Child("data")});
    SCOPED_TRACE(::testing::PrintToString(args));
    TCliOptions options;
    std::string error;
    ASSERT_TRUE(ParseCliArguments(args, options, error)) << error;
    std::ostringstream out, err;
    TCliRun run(options, out, err);
    ASSERT_TRUE(run.Validate()) << err.str();
    EXPECT_EQ(run.Run(), CliExitSuccess) << err.str();
    EXPECT_EQ(run.RowsKept(), c.rows);
    EXPECT_NE(out.str().find("2 file(s) analysed"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace fennrow
