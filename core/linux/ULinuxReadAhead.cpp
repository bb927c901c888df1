#include "core/linux/ULinuxReadAhead.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/linux/ULinuxFileSystem.h"
#include "core/linux/ULinuxHandles.h"
#include "core/linux/ULinuxSupport.h"

namespace fennrow::posix {

namespace {

// Entries one worker reads in one go, and how far the data may run ahead of the caller: enough to
// keep the workers busy, little enough that what the caller gets was read moments before.
constexpr size_t kChunk = 32;
constexpr size_t kWindow = 512;
// The window is filled again only once this far drained, so that a worker that keeps ahead is
// handed many chunks at once and woken once for them, not once a chunk.
constexpr size_t kRefill = kWindow / 2;
// Workers of the pool. The walk's thread writes while they read. Measured side by side on the
// modified-time run over 100,000 files (15 cores, busy): one worker keeps ahead of the walk; two
// took 1.5 times its wall time and 1.2 times its CPU time (they contend for the same folder and
// wake each other and the walk far more often).
constexpr unsigned kMaxWorkers = 1;

// Set in a forked child: the pool's threads did not survive the fork, so reads happen inline.
std::atomic<bool> g_Forked{false};

// The processors this process may run on (taskset, cgroups' cpusets), not all of the machine's.
unsigned UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

class TWorkerPool {
 public:
  // Null where reading ahead would only add threads: on one CPU, or in a forked child.
  static TWorkerPool* Instance() {
    if (g_Forked.load(std::memory_order_relaxed)) return nullptr;
    static TWorkerPool pool;
    return pool.m_Threads ? &pool : nullptr;
  }

  void Submit(std::function<void()> task) {
    bool wake;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Tasks.push_back(std::move(task));
      // A worker still at work takes the task when it is done: waking costs a system call.
      wake = m_Idle > 0;
    }
    if (wake) m_Wake.notify_one();
  }

  // The workers finish the task at hand and are joined; the listings they served are gone by
  // then (each waits for its own reads when it closes).
  ~TWorkerPool() {
    if (!m_Threads) return;
    if (g_Forked.load()) {
      // A forked child has none of the threads: nothing to join, and nothing to destroy safely.
      (void)m_Threads.release();
      return;
    }
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Stopping = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : *m_Threads) t.join();
  }

 private:
  TWorkerPool() {
    const unsigned cpus = UsableCpus();
    const unsigned workers = cpus > 1 ? std::min(cpus - 1, kMaxWorkers) : 0;
    if (workers == 0) return;
    (void)::pthread_atfork(nullptr, nullptr, [] { g_Forked.store(true); });
    m_Threads = std::make_unique<std::vector<std::thread>>();
    for (unsigned i = 0; i < workers; ++i) m_Threads->emplace_back([this] { Work(); });
  }

  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(m_Lock);
        ++m_Idle;
        m_Wake.wait(guard, [this] { return m_Stopping || !m_Tasks.empty(); });
        --m_Idle;
        if (m_Tasks.empty()) return;  // stopping
        task = std::move(m_Tasks.front());
        m_Tasks.pop_front();
      }
      task();
    }
  }

  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::deque<std::function<void()>> m_Tasks;
  bool m_Stopping = false;
  int m_Idle = 0;  // workers waiting for a task
  std::unique_ptr<std::vector<std::thread>> m_Threads;
};

struct TSlot {
  TFindData Data;  // Name always; the kind bits unless the entry is a link
  unsigned char Type = DT_UNKNOWN;
  bool Wanted = false;  // its item data is to be read
};

// Entries read in one go, by whichever comes first: a worker, or the caller that needs them.
// The caller takes the slots that are ready as they fill; when it must wait, it sleeps until the
// whole chunk is done, so that a walk that keeps up with its worker is woken once a chunk, not
// once a slot. Nobody spins (the standard atomic wait would, yielding in a loop first).
struct TChunk {
  enum : int { Queued, Claimed, Done };
  std::vector<TSlot> Slots;
  std::atomic<int> State{Queued};
  std::atomic<uint32_t> Filled{0};  // slots ready, in order
  mutable std::atomic<bool> Waiting{false};
  mutable std::mutex Lock;
  mutable std::condition_variable Ready;

  [[nodiscard]] bool Claim() {
    int expected = Queued;
    return State.compare_exchange_strong(expected, Claimed, std::memory_order_acquire);
  }
  [[nodiscard]] bool IsReady(size_t slot) const { return Filled.load() > slot; }
  void SlotReady() { Filled.fetch_add(1); }
  void Finish() {
    Filled.store(static_cast<uint32_t>(Slots.size()));
    State.store(Done);
    // Sequentially consistent with the waiter's look at Waiting: one of the two sees the other.
    if (!Waiting.load()) return;
    std::lock_guard<std::mutex> guard(Lock);
    Ready.notify_all();
  }
  void WaitFor(size_t slot) const {
    if (IsReady(slot)) return;
    WaitDone();
  }
  void WaitDone() const {
    auto done = [&] { return State.load() == Done; };
    if (done()) return;
    std::unique_lock<std::mutex> guard(Lock);
    Waiting.store(true);
    Ready.wait(guard, done);
    Waiting.store(false);
  }
};

// Reads one entry's item data. An item that cannot be read, or that has other names through which
// an earlier entry's change may reach it, is left for the caller to read at its turn.
// With `open`, the item is opened as it is read, so that its change later reaches this very item.
// `stored`: the attribute bits kept apart from the permission bits are wanted. A readable
// descriptor is opened only to read them (fgetxattr); the cheaper O_PATH one serves every change.
bool ReadEntry(int dirFd, const char* name, unsigned char type, const std::string& path, bool open, bool stored,
               TFindData& data) {
  struct statx sx{};
  if (open) {
    const bool readable = type == DT_REG && stored;
    if (std::shared_ptr<TLinuxItemHandle> handle = TLinuxItemHandle::OpenAhead(dirFd, name, path, readable, sx)) {
      const TXattrItem xattrs = handle->Xattrs();
      ReadItemData(sx, dirFd, name, path, data, handle->Readable() ? &xattrs : nullptr, stored);
      data.Opened = std::move(handle);
      return true;
    }
  }
  return ReadItem(dirFd, name, path, data, stored).Ok();
}

void ReadSlot(int dirFd, const std::string& folder, IEntryWork* work, bool open, TSlot& slot) {
  if (!slot.Wanted) return;
  const char* name = slot.Data.Name.c_str();
  try {
    TFindData data;
    const std::string path = JoinPath(folder, name);
    const bool stored = !work || work->WantsStoredAttributes();
    if (ReadEntry(dirFd, name, slot.Type, path, open, stored, data) &&
        ((data.Attributes & attr::Directory) != 0 || data.LinkCount <= 1)) {
      data.Name = std::move(slot.Data.Name);
      slot.Data = std::move(data);
      // A special file's contents are never opened.
      if (work && !slot.Data.Special) {
        try {
          slot.Data.Extra = work->Run(path, slot.Data);
        } catch (...) {
          // Nothing to carry: the caller does the work itself.
        }
      }
      return;
    }
    if (slot.Type == DT_LNK) {
      TOsResult ignored;
      uint32_t kind = attr::ReparsePoint;
      slot.Data.Attributes = EntryKind(dirFd, name, slot.Type, kind, ignored) ? kind : attr::ReparsePoint;
    }
  } catch (...) {
    // Out of memory in a worker: the caller reads this one itself.
  }
}

void ReadChunk(int dirFd, const std::string& folder, IEntryWork* work, bool open, TChunk& chunk,
               const std::atomic<bool>& cancelled) {
  if (open) ClosePendingAhead();
  for (TSlot& slot : chunk.Slots) {
    if (cancelled.load(std::memory_order_relaxed)) break;
    ReadSlot(dirFd, folder, work, open, slot);
    chunk.SlotReady();
  }
  chunk.Finish();
}

class TReadAheadEnum final : public IFolderEnum {
 public:
  TReadAheadEnum(TDir dir, std::string folder, IEntryWork* work, bool open)
      : m_Dir(std::move(dir)), m_Folder(std::move(folder)), m_Work(work), m_Open(open) {}

  ~TReadAheadEnum() override {
    // Workers use the listing's descriptor and this object: none may still be at it on return.
    m_Cancelled.store(true);
    for (const auto& chunk : m_Chunks) {
      if (chunk->Claim())
        chunk->Finish();
      else
        chunk->WaitDone();
    }
  }

  TOsResult Next(TFindData& entry) override {
    // The caller is back from the folder entry it was given last: what follows may be read now.
    if (m_GaveFolder) {
      m_GaveFolder = false;
      m_Blocked = false;
    }
    Fill();
    if (m_Chunks.empty()) return m_End;
    TChunk& front = *m_Chunks.front();
    // Rather than wait for a worker to get to it, the caller reads a chunk no one has started.
    if (m_Pos == 0 && front.Claim()) ReadChunk(m_Dir.Fd(), m_Folder, m_Work, m_Open, front, m_Cancelled);
    if (!front.IsReady(m_Pos)) ReadQueuedWhileWaiting(front);
    front.WaitFor(m_Pos);
    TSlot& slot = front.Slots[m_Pos++];
    --m_Ahead;
    entry = std::move(slot.Data);
    m_GaveFolder = !slot.Wanted && (entry.Attributes & attr::Directory) != 0;
    if (m_Pos == front.Slots.size()) {
      front.WaitDone();
      m_Chunks.pop_front();
      m_Pos = 0;
    }
    return TOsResult::Success();
  }

 private:
  // While a worker reads the chunk the caller needs, the caller reads a later one nobody has
  // started instead of sleeping: two readers, and a wake-up only when the caller runs out.
  void ReadQueuedWhileWaiting(const TChunk& front) {
    for (size_t i = 1; i < m_Chunks.size() && !front.IsReady(m_Pos); ++i) {
      TChunk& later = *m_Chunks[i];
      if (later.Claim()) ReadChunk(m_Dir.Fd(), m_Folder, m_Work, m_Open, later, m_Cancelled);
    }
  }

  // Lists names until the window is full, the listing ends, or a folder entry is met: entries
  // after a folder are read only once the caller has walked it. Chunks start small, so that the
  // first entries of a folder are read by several workers at once and are ready soon, and grow
  // while the window fills.
  void Fill() {
    if (m_Ahead > kRefill) return;
    while (!m_Blocked && !m_Listed && m_Ahead < kWindow) {
      const size_t size = std::clamp<size_t>(m_Ahead / 8, 2, kChunk);
      auto chunk = std::make_shared<TChunk>();
      chunk->Slots.reserve(size);
      bool wanted = false;
      while (chunk->Slots.size() < size && !m_Blocked) {
        errno = 0;
        const dirent* d = ::readdir(m_Dir.Get());
        if (!d) {
          m_Listed = true;
          m_End = errno != 0 ? LastError("readdir") : TOsResult::Failure(oserr::NoMoreFiles, 0, "readdir");
          break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        TSlot slot;
        slot.Data.Name = d->d_name;
        slot.Type = d->d_type;
        if (slot.Type != DT_LNK) {
          TOsResult r;
          // An entry removed since the listing is simply no longer there.
          if (!EntryKind(m_Dir.Fd(), d->d_name, slot.Type, slot.Data.Attributes, r)) continue;
          if (slot.Type == DT_UNKNOWN) {
            slot.Type = (slot.Data.Attributes & attr::Directory) != 0 ? DT_DIR : DT_REG;
          }
        }
        if (slot.Type == DT_DIR) {
          m_Blocked = true;
        } else {
          slot.Wanted = true;
          wanted = true;
        }
        chunk->Slots.push_back(std::move(slot));
      }
      if (chunk->Slots.empty()) break;
      m_Ahead += chunk->Slots.size();
      m_Chunks.push_back(chunk);
      TWorkerPool* pool = wanted && m_Chunks.size() > 1 ? TWorkerPool::Instance() : nullptr;
      if (pool) {
        // Claimed before the enumeration closes, or never: `this` outlives every claimed read.
        pool->Submit([this, chunk = std::move(chunk)] {
          if (chunk->Claim()) ReadChunk(m_Dir.Fd(), m_Folder, m_Work, m_Open, *chunk, m_Cancelled);
        });
      } else if (!wanted && chunk->Claim()) {
        chunk->Finish();
      }
    }
  }

  TDir m_Dir;
  const std::string m_Folder;
  IEntryWork* const m_Work;
  const bool m_Open;
  std::deque<std::shared_ptr<TChunk>> m_Chunks;
  size_t m_Pos = 0;    // next slot of the front chunk
  size_t m_Ahead = 0;  // entries listed and not yet given out
  bool m_Blocked = false;
  bool m_GaveFolder = false;
  bool m_Listed = false;
  TOsResult m_End;
  std::atomic<bool> m_Cancelled{false};
};

}  // namespace

std::unique_ptr<IFolderEnum> MakeReadAheadEnum(TDir dir, std::string folder, IEntryWork* work, bool open) {
  return std::make_unique<TReadAheadEnum>(std::move(dir), std::move(folder), work, open);
}

}  // namespace fennrow::posix
