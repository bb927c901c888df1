// Process, clock, randomness and child processes.

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/linux/ULinuxSupport.h"

extern char** environ;

namespace fennrow::platform {

bool SystemSupported() {
  // statx on the root must work, and renameat2 must exist (ENOENT for empty names, ENOSYS when absent).
  struct statx sx;
  if (::statx(AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return false;
  if (::renameat2(AT_FDCWD, "", AT_FDCWD, "", RENAME_NOREPLACE) == 0) return true;
  return errno != ENOSYS;
}

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

int ProcessId() { return static_cast<int>(::getpid()); }

uint64_t TickCountMs() {
  // CLOCK_BOOTTIME counts suspend as well, like the Windows tick count.
  timespec ts{};
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

TFileTime NowUtc() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return TFileTime{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

bool RandomBytes(void* buffer, size_t count) {
  auto p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool StdErrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

namespace {

class TLinuxProcess final : public IProcess {
public:
  explicit TLinuxProcess(pid_t pid) : m_Pid(pid) {}
  ~TLinuxProcess() override {
    // Reap a finished child so it leaves no zombie; a running one is left to run.
    if (!m_Exited) {
      int status = 0;
      ::waitpid(m_Pid, &status, WNOHANG);
    }
  }

  bool HasExited(int& exitCode) override {
    if (!m_Exited) {
      int status = 0;
      pid_t r;
      do {
        r = ::waitpid(m_Pid, &status, WNOHANG);
      } while (r < 0 && errno == EINTR);
      if (r == 0) return false;
      m_Exited = true;
      if (r < 0) m_ExitCode = -1;
      else if (WIFEXITED(status)) m_ExitCode = WEXITSTATUS(status);
      else if (WIFSIGNALED(status)) m_ExitCode = 128 + WTERMSIG(status);
      else m_ExitCode = -1;
    }
    exitCode = m_ExitCode;
    return true;
  }

private:
  pid_t m_Pid;
  bool m_Exited = false;
  int m_ExitCode = 0;
};

}  // namespace

TOsResult StartProcess(const std::string& program, const std::vector<std::string>& args,
                       std::unique_ptr<IProcess>& process) {
  process.reset();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A program name without a slash is looked up on PATH, as a shell would, but no shell runs.
  int rc = program.find('/') == std::string::npos
               ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
               : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return posix::ErrnoResult("posix_spawn", rc);
  process = std::make_unique<TLinuxProcess>(pid);
  return TOsResult::Success();
}

}  // namespace fennrow::platform
