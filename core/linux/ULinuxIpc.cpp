// Named shared memory and named events for the shell hand-off.
// "Local\NAME" becomes the POSIX name "/fennrow-<uid>-NAME", so users never meet each other's
// objects; objects are created owner-only, and an object that is not ours is refused.
// An event is a process-shared semaphore inside its own named shared-memory object, which lets
// the opener check the owner on the open descriptor itself (no race between open and check).

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::platform {

namespace {

constexpr const char* kLocalPrefix = "Local\\";
constexpr uint32_t kEventMagic = 0x46574556;  // "FWEV"

bool PosixName(const std::string& windowsName, std::string& posixName) {
  std::string base = windowsName;
  if (base.compare(0, 6, kLocalPrefix) == 0) base = base.substr(6);
  if (base.empty() || base.size() > 200) return false;
  for (char c : base) {
    // Only a local name without further separators; no control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  posixName = "/fennrow-" + std::to_string(::geteuid()) + "-" + base;
  return true;
}

TOsResult BadName(const char* operation) { return TOsResult::Failure(oserr::InvalidName, EINVAL, operation); }

// Ours, owner-only, a plain object.
bool Trusted(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

size_t PageRound(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

class TSharedMemory final : public ISharedMemory {
public:
  TSharedMemory(void* data, size_t size, bool writable) : m_Data(data), m_Size(size), m_Writable(writable) {}
  ~TSharedMemory() override {
    if (m_Data) ::munmap(m_Data, m_Size);
  }
  const uint8_t* Data() const override { return static_cast<const uint8_t*>(m_Data); }
  uint8_t* MutableData() override { return m_Writable ? static_cast<uint8_t*>(m_Data) : nullptr; }
  size_t Size() const override { return m_Size; }

private:
  void* m_Data;
  size_t m_Size;
  bool m_Writable;
};

struct TEventBlock {
  std::atomic<uint32_t> Magic;
  sem_t Semaphore;
};

class TNamedEvent final : public INamedEvent {
public:
  explicit TNamedEvent(TEventBlock* block) : m_Block(block) {}
  ~TNamedEvent() override { ::munmap(m_Block, sizeof(TEventBlock)); }

  bool Set() override {
    // An event is set or not: never count above one.
    int value = 0;
    if (::sem_getvalue(&m_Block->Semaphore, &value) == 0 && value > 0) return true;
    return ::sem_post(&m_Block->Semaphore) == 0;
  }

  bool Wait(uint32_t timeoutMs) override {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000L;
    }
    for (;;) {
      if (::sem_clockwait(&m_Block->Semaphore, CLOCK_MONOTONIC, &deadline) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

private:
  TEventBlock* m_Block;
};

// Opens an existing object of ours; AccessDenied for one that belongs to someone else.
TOsResult OpenTrusted(const std::string& posixName, int flags, posix::TFd& fd, struct stat& st) {
  fd = posix::TFd(::shm_open(posixName.c_str(), flags, 0));
  if (!fd.Valid()) return posix::LastError("shm_open");
  if (::fstat(fd.Get(), &st) != 0) return posix::LastError("fstat");
  if (!Trusted(st)) return TOsResult::Failure(oserr::AccessDenied, EPERM, "shm_open");
  return TOsResult::Success();
}

// Creates a new owner-only object of `size` bytes and maps it writable; nothing is left behind
// on failure.
TOsResult CreateMappedObject(const std::string& posixName, size_t size, void*& data) {
  posix::TFd fd(::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  if (!fd.Valid()) {
    TOsResult r = posix::LastError("shm_open");
    if (r.NativeCode == EEXIST) r.Code = oserr::AlreadyExists;
    return r;
  }
  // The mode is given explicitly, but a umask could only narrow it; make it exact.
  if (::fchmod(fd.Get(), 0600) != 0 || ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
    TOsResult r = posix::LastError("ftruncate");
    ::shm_unlink(posixName.c_str());
    return r;
  }
  data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (data == MAP_FAILED) {
    TOsResult r = posix::LastError("mmap");
    ::shm_unlink(posixName.c_str());
    return r;
  }
  return TOsResult::Success();
}

}  // namespace

TOsResult CreateSharedMemory(const std::string& name, size_t size, std::unique_ptr<ISharedMemory>& shm) {
  shm.reset();
  std::string posixName;
  if (!PosixName(name, posixName)) return BadName("shm_open");
  if (size == 0) return TOsResult::Failure(oserr::InvalidParameter, EINVAL, "shm_open");
  const size_t mapped = PageRound(size);
  void* data = nullptr;
  TOsResult r = CreateMappedObject(posixName, mapped, data);
  if (!r) return r;
  shm = std::make_unique<TSharedMemory>(data, mapped, true);
  return TOsResult::Success();
}

TOsResult OpenSharedMemoryReadOnly(const std::string& name, std::unique_ptr<ISharedMemory>& shm) {
  shm.reset();
  std::string posixName;
  if (!PosixName(name, posixName)) return BadName("shm_open");
  posix::TFd fd;
  struct stat st{};
  TOsResult r = OpenTrusted(posixName, O_RDONLY, fd, st);
  if (!r) return r;
  // Opened but with nothing to map: an object without a view, so that the caller can tell it
  // from a missing one.
  void* data = nullptr;
  size_t mapped = 0;
  if (st.st_size > 0) {
    // Pages wholly past the object's end would fault on access; map only the pages it covers.
    mapped = PageRound(static_cast<size_t>(st.st_size));
    data = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd.Get(), 0);
    if (data == MAP_FAILED) {
      data = nullptr;
      mapped = 0;
    }
  }
  shm = std::make_unique<TSharedMemory>(data, mapped, false);
  return TOsResult::Success();
}

TOsResult RemoveSharedMemory(const std::string& name) {
  std::string posixName;
  if (!PosixName(name, posixName)) return BadName("shm_unlink");
  if (::shm_unlink(posixName.c_str()) != 0) return posix::LastError("shm_unlink");
  return TOsResult::Success();
}

TOsResult CreateNamedEvent(const std::string& name, std::unique_ptr<INamedEvent>& event) {
  event.reset();
  std::string posixName;
  if (!PosixName(name, posixName)) return BadName("shm_open");
  void* data = nullptr;
  TOsResult r = CreateMappedObject(posixName, sizeof(TEventBlock), data);
  if (!r) return r;
  auto block = static_cast<TEventBlock*>(data);
  if (::sem_init(&block->Semaphore, 1, 0) != 0) {
    r = posix::LastError("sem_init");
    ::munmap(data, sizeof(TEventBlock));
    ::shm_unlink(posixName.c_str());
    return r;
  }
  block->Magic.store(kEventMagic, std::memory_order_release);
  event = std::make_unique<TNamedEvent>(block);
  return TOsResult::Success();
}

TOsResult OpenNamedEvent(const std::string& name, std::unique_ptr<INamedEvent>& event) {
  event.reset();
  std::string posixName;
  if (!PosixName(name, posixName)) return BadName("shm_open");
  posix::TFd fd;
  struct stat st{};
  TOsResult r = OpenTrusted(posixName, O_RDWR, fd, st);
  if (!r) return r;
  if (static_cast<size_t>(st.st_size) < sizeof(TEventBlock)) {
    return TOsResult::Failure(oserr::InvalidHandle, EINVAL, "shm_open");
  }
  void* data = ::mmap(nullptr, sizeof(TEventBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (data == MAP_FAILED) return posix::LastError("mmap");
  auto block = static_cast<TEventBlock*>(data);
  if (block->Magic.load(std::memory_order_acquire) != kEventMagic) {
    ::munmap(data, sizeof(TEventBlock));
    return TOsResult::Failure(oserr::InvalidHandle, EINVAL, "shm_open");
  }
  event = std::make_unique<TNamedEvent>(block);
  return TOsResult::Success();
}

TOsResult RemoveNamedEvent(const std::string& name) { return RemoveSharedMemory(name); }

}  // namespace fennrow::platform
