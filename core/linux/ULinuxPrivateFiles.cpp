// Private records: owner-only files and folders of the program's own, checked and never reached
// through a link, and the record file appended to through a shared mapping.

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::platform {

namespace {

TOsResult Denied(const char* operation, int native) {
  return TOsResult::Failure(oserr::AccessDenied, native, operation);
}

// An open() that follows no final link and refuses what is not the user's own.
TOsResult OpenOwn(const std::string& path, int flags, bool folder, posix::TFd& fd) {
  fd = posix::TFd(
      ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (folder ? O_DIRECTORY : 0)));
  if (!fd.Valid()) {
    const int error = errno;
    if (error == ELOOP) return Denied("open", error);
    return posix::ErrnoResult("open", error);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  if (st.st_uid != ::geteuid()) return Denied("open", EPERM);
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return Denied("open", EINVAL);
  return TOsResult::Success();
}

TOsResult RemoveTreeAt(int parentFd, const std::string& name, int depth);

TOsResult RemoveEntriesAt(int folderFd, int depth) {
  posix::TDir dir;
  if (TOsResult r = posix::OpenDirAt(folderFd, dir); !r) return r;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.Get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  TOsResult result = TOsResult::Success();
  for (const std::string& name : names) {
    if (TOsResult r = RemoveTreeAt(folderFd, name, depth + 1); !r && result) result = r;
  }
  return result;
}

// Removes the entry `name`; a folder (never a link to one) with everything in it.
TOsResult RemoveTreeAt(int parentFd, const std::string& name, int depth) {
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posix::LastError("fstatat");
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parentFd, name.c_str(), 0) != 0) return posix::LastError("unlinkat");
    return TOsResult::Success();
  }
  if (depth > 8) return TOsResult::Failure(oserr::DirNotEmpty, ENOTEMPTY, "unlinkat");
  posix::TFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return posix::LastError("openat");
  if (TOsResult r = RemoveEntriesAt(fd.Get(), depth); !r) return r;
  if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) return posix::LastError("unlinkat");
  return TOsResult::Success();
}

// Grows the file with zeros written, not allocated: the pages are then in the page cache (in large
// folios where the file system keeps them so), ready to be mapped, and the disk gets no unwritten
// extents to convert later; measured, the mapping's faults, unmaps and write-outs cost a fourth of
// what they cost over posix_fallocate. The space is taken as the write returns (reserved, on a
// file system that allocates late), so a full disk fails it, not a later write through the mapping.
TOsResult WriteZeros(int fd, uint64_t from, uint64_t to) {
  static char zeros[64 << 10];  // never written to
  constexpr int kParts = 16;
  while (from < to) {
    iovec parts[kParts];
    int count = 0;
    for (uint64_t at = from; count < kParts && at < to; ++count) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, to - at));
      parts[count] = {zeros, part};
      at += part;
    }
    const ssize_t wrote = ::pwritev(fd, parts, count, static_cast<off_t>(from));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return posix::LastError("pwritev");
    if (wrote == 0) return posix::ErrnoResult("pwritev", ENOSPC);
    from += static_cast<uint64_t>(wrote);
  }
  return TOsResult::Success();
}

// The record file's blocks are allocated ahead in steps that grow with the file up to a mebibyte
// (the cut to length at the end frees what is left over, and freeing more takes the run's thread
// milliseconds), and the mapping covers more than that, so most appends are a copy into memory
// the kernel already owns.
constexpr uint64_t kFirstAllocation = 64 << 10;
constexpr uint64_t kLargestStep = 1 << 20;
constexpr uint64_t kFirstWindow = 256 << 20;
// Every step of this many bytes appended, the background thread is handed the pages filled
// (to start writing them out) and the pages ahead (to fault them in), so that the appending thread
// neither takes a page fault per page nor waits at the end for the whole file to reach the disk.
constexpr uint64_t kHandOverStep = 256 << 10;
constexpr uint64_t kPrepareAhead = 1 << 20;
constexpr uint64_t kPage = 4096;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, and the pages fault in as written
#endif

class TRecordFile final : public IRecordFile {
 public:
  TRecordFile(posix::TFd fd, uint32_t flushIntervalMs) : m_Fd(std::move(fd)), m_Interval(flushIntervalMs) {
    if (m_Interval > 0) m_Background = std::thread([this] { WorkWhileOpen(); });
  }
  ~TRecordFile() override { (void)Close(); }

  TOsResult Append(std::string_view data) override {
    if (!m_Fd.Valid()) return TOsResult::Failure(oserr::InvalidHandle, EBADF, "append");
    if (m_Used + data.size() > m_Allocated) {
      if (TOsResult r = Grow(m_Used + data.size()); !r) return r;
    }
    std::memcpy(m_Map + m_Used, data.data(), data.size());
    m_Used += data.size();
    m_Dirty.store(true, std::memory_order_relaxed);
    if (m_Used >= m_NextHandOver) HandOver();
    return TOsResult::Success();
  }

  // fdatasync writes back the pages written through the shared mapping as well.
  TOsResult Sync() override {
    if (!m_Fd.Valid()) return TOsResult::Failure(oserr::InvalidHandle, EBADF, "fdatasync");
    if (::fdatasync(m_Fd.Get()) != 0) return posix::LastError("fdatasync");
    return TOsResult::Success();
  }

  TOsResult Close() override {
    if (!m_Fd.Valid()) return TOsResult::Success();
    StopBackground();
    TOsResult result = Unmap();
    if (result && ::ftruncate(m_Fd.Get(), static_cast<off_t>(m_Used)) != 0)
      result = posix::LastError("ftruncate");
    if (result && ::fdatasync(m_Fd.Get()) != 0) result = posix::LastError("fdatasync");
    if (!m_Fd.Close() && result) result = posix::LastError("close");
    return result;
  }

  uint64_t Size() const override { return m_Used; }

 private:
  // The writer's news for the background thread.
  struct TProgress {
    uint64_t Filled = 0;     // whole pages appended, from the start
    uint64_t PrepareTo = 0;  // the end of the pages to fault in ahead
  };

  void HandOver() {
    m_NextHandOver = m_Used + kHandOverStep;
    if (!m_Background.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Progress = {m_Used / kPage * kPage, std::min(m_Used + kPrepareAhead, m_Allocated)};
    }
    m_Wake.notify_one();
  }

  // Puts what was appended on the disk every interval, off the appending thread (which only
  // copies into the mapping): a power loss costs at most the last interval's records.
  void WorkWhileOpen() {
    uint64_t prepared = 0, released = 0;
    auto nextFlush = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Interval);
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stop) {
      m_Wake.wait_until(lock, nextFlush, [&] {
        return m_Stop || m_Progress.PrepareTo > prepared || m_Progress.Filled > released;
      });
      if (m_Stop) break;
      const TProgress progress = m_Progress;
      lock.unlock();
      if (progress.Filled > released) {
        Release(released, progress.Filled);
        released = progress.Filled;
      }
      if (progress.PrepareTo > prepared) {
        Prepare(std::max(prepared, progress.Filled), progress.PrepareTo);
        prepared = progress.PrepareTo;
      }
      if (std::chrono::steady_clock::now() >= nextFlush) {
        if (m_Dirty.exchange(false)) {
          (void)::fdatasync(m_Fd.Get());
          prepared = progress.Filled;  // the pages ahead were written out as well, and fault again
        }
        nextFlush = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Interval);
      }
      lock.lock();
    }
  }

  // The filled pages, which the appends never touch again, leave the mapping: written out
  // unmapped, they need no write protection (and no interrupt of the appending thread to flush its
  // view of them), and the process does not grow with its journal. The flushes write them out; a
  // write-out started here for each step costs more than it saves them.
  void Release(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> lock(m_MapMutex);
    if (!m_Map || to > m_Window) return;
    (void)::munmap(m_Map + from, to - from);
  }

  // Faults the pages in writable, as the appends would, but on this thread.
  void Prepare(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> lock(m_MapMutex);
    if (!m_Map || !m_CanPrepare || to > m_Window) return;
    from = from / kPage * kPage;
    if (from >= to) return;
    if (::madvise(m_Map + from, to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) m_CanPrepare = false;
  }

  void StopBackground() {
    if (!m_Background.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stop = true;
    }
    m_Wake.notify_all();
    m_Background.join();
  }

  TOsResult Grow(uint64_t needed) {
    const uint64_t step = std::clamp<uint64_t>(m_Allocated, kFirstAllocation, kLargestStep);
    uint64_t target = m_Allocated;
    while (target < needed) target += step;
    if (TOsResult r = WriteZeros(m_Fd.Get(), m_Allocated, target); !r) return r;
    if (target > m_Window) {
      uint64_t window = std::max(m_Window * 2, kFirstWindow);
      while (window < target) window *= 2;
      if (TOsResult r = Map(window); !r) return r;
    }
    m_Allocated = target;
    return TOsResult::Success();
  }

  TOsResult Map(uint64_t window) {
    void* map = ::mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd.Get(), 0);
    if (map == MAP_FAILED) return posix::LastError("mmap");
    if (TOsResult r = Unmap(); !r) {
      ::munmap(map, window);
      return r;
    }
    std::lock_guard<std::mutex> lock(m_MapMutex);
    m_Map = static_cast<char*>(map);
    m_Window = window;
    return TOsResult::Success();
  }

  TOsResult Unmap() {
    std::lock_guard<std::mutex> lock(m_MapMutex);
    if (!m_Map) return TOsResult::Success();
    const int failed = ::munmap(m_Map, m_Window);
    m_Map = nullptr;
    m_Window = 0;
    return failed ? posix::LastError("munmap") : TOsResult::Success();
  }

  posix::TFd m_Fd;
  // Changed by the appending thread only, under m_MapMutex, which the background thread holds
  // while it touches the mapping.
  char* m_Map = nullptr;
  uint64_t m_Window = 0;
  std::mutex m_MapMutex;
  bool m_CanPrepare = true;  // the background thread's own
  uint64_t m_Allocated = 0, m_Used = 0, m_NextHandOver = kHandOverStep;
  const uint32_t m_Interval;
  std::atomic<bool> m_Dirty{false};
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  TProgress m_Progress;
  bool m_Stop = false;
  std::thread m_Background;
};

}  // namespace

TPrivateCheck CheckPrivateItem(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return TPrivateCheck::Missing;
  if (S_ISLNK(st.st_mode)) return TPrivateCheck::Link;
  if (st.st_uid != ::geteuid()) return TPrivateCheck::NotOwned;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return TPrivateCheck::WrongKind;
  return TPrivateCheck::Ok;
}

TOsResult CreatePrivateFolder(const std::string& path) {
  const std::string parent = posix::ParentFolder(path);
  if (parent != "." && parent != "/") {
    if (TOsResult r = CreateDirectories(parent, true); !r) return r;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return posix::LastError("mkdir");
  posix::TFd fd;
  if (TOsResult r = OpenOwn(path, O_RDONLY, true, fd); !r) return r;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0700) != 0) return posix::LastError("fchmod");
  return TOsResult::Success();
}

TOsResult ListPrivateFolder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  posix::TFd fd;
  if (TOsResult r = OpenOwn(path, O_RDONLY, true, fd); !r) return r;
  posix::TDir dir;
  if (TOsResult r = posix::OpenDirAt(fd.Get(), dir); !r) return r;
  while (dirent* entry = ::readdir(dir.Get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  return TOsResult::Success();
}

TOsResult ReadPrivateFile(const std::string& path, std::string& data) {
  data.clear();
  posix::TFd fd;
  // Non-blocking: a FIFO put in the file's place is refused, not waited on.
  if (TOsResult r = OpenOwn(path, O_RDONLY | O_NONBLOCK, false, fd); !r) return r;
  if (!posix::ReadAll(fd.Get(), data)) return posix::LastError("read");
  return TOsResult::Success();
}

TOsResult ReadPrivateFileRange(const std::string& path, uint64_t offset, size_t count, std::string& data,
                               uint64_t& fileSize) {
  data.clear();
  fileSize = 0;
  posix::TFd fd;
  if (TOsResult r = OpenOwn(path, O_RDONLY | O_NONBLOCK, false, fd); !r) return r;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  fileSize = static_cast<uint64_t>(st.st_size);
  if (offset >= fileSize) return TOsResult::Success();
  data.resize(static_cast<size_t>(std::min<uint64_t>(count, fileSize - offset)));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n =
        ::pread(fd.Get(), data.data() + got, data.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  return TOsResult::Success();
}

TOsResult WritePrivateFile(const std::string& path, std::string_view data) {
  posix::TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.Valid()) return posix::LastError("open");
  TOsResult result = TOsResult::Success();
  if (!posix::WriteAll(fd.Get(), data.data(), data.size())) result = posix::LastError("write");
  if (result && ::fdatasync(fd.Get()) != 0) result = posix::LastError("fdatasync");
  if (!fd.Close() && result) result = posix::LastError("close");
  if (!result) ::unlink(path.c_str());
  return result;
}

TOsResult PublishPrivateFile(const std::string& from, const std::string& to) {
  if (TOsResult r = posix::RenameNoReplace(from, to); !r) return r;
  if (!posix::SyncFolder(posix::ParentFolder(to))) return posix::LastError("fsync");
  return TOsResult::Success();
}

TOsResult RemovePrivateItem(const std::string& path) {
  posix::TFd parent(::open(posix::ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.Valid()) return posix::LastError("open");
  return RemoveTreeAt(parent.Get(), posix::LastComponent(path), 0);
}

TOsResult CreateRecordFile(const std::string& path, uint32_t flushIntervalMs,
                           std::unique_ptr<IRecordFile>& file) {
  file.reset();
  posix::TFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.Valid()) return posix::LastError("open");
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return posix::LastError("flock");
  file = std::make_unique<TRecordFile>(std::move(fd), flushIntervalMs);
  return TOsResult::Success();
}

bool RecordFileInUse(const std::string& path) {
  posix::TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return false;
  return ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace fennrow::platform
