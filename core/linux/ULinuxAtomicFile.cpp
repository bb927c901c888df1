// A file written in pieces and put in place at once (the report export's files).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::platform {

namespace {

class TAtomicFile final : public IAtomicFile {
public:
  TAtomicFile(std::string path, std::string temp, posix::TFd fd, mode_t mode)
      : m_Path(std::move(path)), m_Temp(std::move(temp)), m_Fd(std::move(fd)), m_Mode(mode) {}
  ~TAtomicFile() override { Discard(); }

  TOsResult Write(std::string_view data) override {
    if (!m_Fd.Valid()) return TOsResult::Failure(oserr::InvalidHandle, EBADF, "write");
    if (!posix::WriteAll(m_Fd.Get(), data.data(), data.size())) return Fail("write");
    return TOsResult::Success();
  }

  TOsResult Commit() override {
    if (!m_Fd.Valid()) return TOsResult::Failure(oserr::InvalidHandle, EBADF, "commit");
    if (::fchmod(m_Fd.Get(), m_Mode) != 0) return Fail("fchmod");
    if (::fsync(m_Fd.Get()) != 0) return Fail("fsync");
    if (!m_Fd.Close()) return Fail("close");
    if (::rename(m_Temp.c_str(), m_Path.c_str()) != 0) return Fail("rename");
    m_Temp.clear();
    if (!posix::SyncFolder(posix::ParentFolder(m_Path))) return posix::LastError("fsync");
    return TOsResult::Success();
  }

private:
  // The error of the failed step; the temporary file goes away and the target stays as it was.
  TOsResult Fail(const char* operation) {
    const TOsResult result = posix::LastError(operation);
    Discard();
    return result;
  }

  void Discard() {
    if (m_Fd.Valid()) (void)m_Fd.Close();
    if (!m_Temp.empty()) ::unlink(m_Temp.c_str());
    m_Temp.clear();
  }

  std::string m_Path;
  std::string m_Temp;  // empty once renamed or removed
  posix::TFd m_Fd;
  mode_t m_Mode;
};

}  // namespace

TOsResult CreateAtomicFile(const std::string& path, std::unique_ptr<IAtomicFile>& file) {
  file.reset();
  const mode_t mode = posix::ModeToKeep(path);
  std::string temp = posix::TempNameBeside(path);
  posix::TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return posix::LastError("open");
  file = std::make_unique<TAtomicFile>(path, std::move(temp), std::move(fd), mode);
  return TOsResult::Success();
}

}  // namespace fennrow::platform
