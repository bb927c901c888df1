#pragma once
// The fixture of the fennrow-cli tests: the built program run in a temporary folder with its own
// settings and temporary folder, and a small tree of files under data/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/URegistry.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace fs = std::filesystem;

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Program = std::string(FENNROW_BINARY_DIR) + "/fennrow-cli";
    if (!fs::exists(m_Program)) GTEST_SKIP() << "fennrow-cli is not built";
    fs::create_directories(m_Dir.Path() / "config");
    fs::create_directories(m_Dir.Path() / "temp");
    fs::create_directories(m_Dir.Path() / "data" / "sub");
    test::WriteFile(Data("a.txt"), "alpha");
    test::WriteFile(Data("sub/b.txt"), "beta");
  }

  [[nodiscard]] std::string Data(const std::string& name) const {
    return (m_Dir.Path() / "data" / name).string();
  }
  [[nodiscard]] std::string DataDir() const { return (m_Dir.Path() / "data").string(); }
  // Where the program's run journals go.
  [[nodiscard]] std::string JournalDir() const { return (m_Dir.Path() / "state" / "Fennrow" / "runs").string(); }

  // The program's command line in the test's folder and environment, its output into the two files,
  // its settings under `config` there.
  [[nodiscard]] std::string Command(const std::vector<std::string>& args, const std::string& out = "out.txt",
                                    const std::string& err = "err.txt",
                                    const std::string& config = "config") const {
    std::string command = "XDG_CONFIG_HOME=" + Quote(m_Dir.Child(config)) +
                          " XDG_STATE_HOME=" + Quote(m_Dir.Child("state")) +
                          " TEMP=" + Quote(m_Dir.Child("temp")) + " " + Quote(m_Program);
    for (const std::string& arg : args) command.append(" ").append(Quote(arg));
    return command + " >" + Quote(m_Dir.Child(out)) + " 2>" + Quote(m_Dir.Child(err)) + " </dev/null";
  }

  TRun Run(const std::vector<std::string>& args, const std::string& config = "config") {
    const std::string command =
        "cd " + Quote(m_Dir.Str()) + " && " + Command(args, "out.txt", "err.txt", config);
    const int raw = std::system(command.c_str());
    TRun run;
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.Out = test::ReadFile(m_Dir.Child("out.txt"));
    run.Err = test::ReadFile(m_Dir.Child("err.txt"));
    return run;
  }

  [[nodiscard]] TRegistryStore Registry() const {
    return TRegistryStore(m_Dir.Child("config/Fennrow/registry.reg"));
  }

  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  }

  test::TTempDir m_Dir;
  std::string m_Program;
};

}  // namespace fennrow
