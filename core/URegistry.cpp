#include "core/URegistry.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "core/UPlatform.h"
#include "core/URegFile.h"

namespace fennrow {

namespace {

constexpr char kContext[] = "RegistryStore";

// ---- The file under the store. ----

// Unreadable: the file is there but cannot be read (a folder, no permission, an I/O error). That
// is no damage: it is left where it is, reads give defaults and writes fail.
enum class TLoadResult { Loaded, Missing, Corrupt, Unreadable };

// The file as last parsed, with the version it had before it was read: a program start reads a
// hundred values, and each read still sees any change made since, by one look-up (our writers
// replace the file, which gives it a new inode; an edit in place changes its times).
struct TParsedFile {
  std::string Path;
  platform::TFileVersion Version;
  TRegDocument Doc;
  bool Valid = false;
};

std::mutex& ParsedLock() {
  static std::mutex m;
  return m;
}

TParsedFile& Parsed() {
  static TParsedFile parsed;
  return parsed;
}

TLoadResult LoadDocument(const std::string& path, TRegDocument& doc, TOsResult* readError = nullptr) {
  doc.Keys.clear();
  platform::TFileVersion version;
  const bool versioned = platform::FileVersion(path, version).Ok();
  if (versioned) {
    std::lock_guard<std::mutex> guard(ParsedLock());
    const TParsedFile& parsed = Parsed();
    if (parsed.Valid && parsed.Path == path && parsed.Version == version) {
      doc = parsed.Doc;
      return TLoadResult::Loaded;
    }
  }
  std::string text;
  const TOsResult r = platform::ReadTextFile(path, text);
  if (r.Code == oserr::FileNotFound || r.Code == oserr::PathNotFound) return TLoadResult::Missing;
  if (!r) {
    if (readError) *readError = r;
    return TLoadResult::Unreadable;
  }
  if (!text.empty() && !ParseRegFile(text, doc)) {
    doc.Keys.clear();
    return TLoadResult::Corrupt;
  }
  if (versioned) {
    std::lock_guard<std::mutex> guard(ParsedLock());
    Parsed() = TParsedFile{path, version, doc, true};
  }
  return TLoadResult::Loaded;
}

std::string ParentFolder(const std::string& path) {
  const size_t pos = path.rfind(platform::PathDelimiter);
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// The first trouble found with each file, until its store is asked.
std::mutex& TroubleLock() {
  static std::mutex m;
  return m;
}

std::map<std::string, TRegistryTrouble>& Troubles() {
  static std::map<std::string, TRegistryTrouble> troubles;
  return troubles;
}

void NoteTrouble(const std::string& path, bool damaged, std::string setAside, std::string error) {
  std::lock_guard<std::mutex> guard(TroubleLock());
  TRegistryTrouble& trouble = Troubles()[path];
  if (trouble.Found) return;
  trouble = TRegistryTrouble{true, damaged, std::move(setAside), std::move(error)};
}

// Keeps a damaged file for the user under a new name instead of writing over it.
bool MoveCorruptAside(const std::string& path) {
  const TFileTime now = platform::NowUtc();
  const std::string base = path + ".corrupt-" + std::to_string(now.Seconds);
  TOsResult r;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    r = platform::MoveAside(path, target);
    if (r) {
      LogWarning("Registry file " + path + " could not be read; moved aside to " + target + ", defaults apply",
                 kContext);
      NoteTrouble(path, true, target, {});
      return true;
    }
    if (r.Code == oserr::FileNotFound || r.Code == oserr::PathNotFound) return true;
    if (r.Code != oserr::FileExists && r.Code != oserr::AlreadyExists) break;
  }
  LogWarning("Registry file " + path + " could not be read nor moved aside: " + r.Describe(), kContext);
  NoteTrouble(path, true, {}, r.Describe());
  return false;
}

void NoteUnreadable(const std::string& path, const TOsResult& error) {
  NoteTrouble(path, false, {}, error.Describe());
}

// Writers of this process take this as well as the file lock: a lock file may not exclude two
// threads of one process from each other. One per file, so that a thread holding a batch of one
// file can still write another.
std::mutex& WriteMutex(const std::string& path) {
  static std::mutex mapLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::lock_guard<std::mutex> guard(mapLock);
  auto& slot = mutexes[path];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

class TFileLockScope {
public:
  explicit TFileLockScope(const std::string& path) : m_Guard(WriteMutex(path)) {
    (void)platform::CreateDirectories(ParentFolder(path), true);
    m_Result = platform::LockFile(path + ".lock", m_Lock);
  }
  [[nodiscard]] const TOsResult& Result() const { return m_Result; }

private:
  std::lock_guard<std::mutex> m_Guard;
  std::unique_ptr<platform::IFileLock> m_Lock;
  TOsResult m_Result;
};

// The document under the lock, for a change: a damaged file is set aside first. Not Success: the
// file cannot be changed now.
long LoadForChange(const std::string& path, TRegDocument& doc) {
  TOsResult readError;
  const TLoadResult loaded = LoadDocument(path, doc, &readError);
  if (loaded == TLoadResult::Unreadable) {
    LogWarning("Registry file " + path + " cannot be read; it is left unchanged", kContext);
    NoteUnreadable(path, readError);
    return regerr::AccessDenied;
  }
  if (loaded == TLoadResult::Corrupt && !MoveCorruptAside(path)) return regerr::AccessDenied;
  return regerr::Success;
}

long WriteDocument(const std::string& path, TRegDocument doc) {
  std::string text;
  if (!FormatRegFile(std::move(doc), text)) return regerr::InvalidData;
  const TOsResult w = platform::WriteFileAtomic(path, text);
  if (!w) {
    LogWarning("Unable to write registry file " + path + ": " + w.Describe(), kContext);
    return w.Code == oserr::Success ? regerr::AccessDenied : static_cast<long>(w.Code);
  }
  return regerr::Success;
}

}  // namespace

struct TRegistryBatch::TState {
  std::string Path;
  std::unique_ptr<TFileLockScope> Lock;
  TRegDocument Doc;
  long Error = regerr::Success;  // the batch could not be opened: every write in it fails so
  bool Changed = false;
  TState* Outer = nullptr;  // this thread's batch of another file, if any
};

namespace {

thread_local TRegistryBatch::TState* t_Batch = nullptr;

// A thread's open batches or read scopes, one per file, are a chain through Outer.
template <typename TState>
TState* OfFile(TState* chain, const std::string& path) {
  for (TState* state = chain; state; state = state->Outer) {
    if (state->Path == path) return state;
  }
  return nullptr;
}

template <typename TState>
void Unlink(TState*& chain, const TState* state) {
  for (TState** link = &chain; *link; link = &(*link)->Outer) {
    if (*link == state) {
      *link = state->Outer;
      return;
    }
  }
}

// This thread's open batch of the file, if it has one.
TRegistryBatch::TState* BatchOf(const std::string& path) { return OfFile(t_Batch, path); }

}  // namespace

struct TRegistryReadScope::TState {
  std::string Path;
  TRegDocument Doc;
  bool Read = false;  // Doc holds the file as read in this scope
  TState* Outer = nullptr;
};

namespace {

thread_local TRegistryReadScope::TState* t_Reading = nullptr;

TRegistryReadScope::TState* ReadingOf(const std::string& path) { return OfFile(t_Reading, path); }

TRegDocument ReadSnapshot(const std::string& path);

// The store's current contents; a damaged file is set aside (under the lock, after checking once
// more that it is still damaged) and reads as empty. Inside a batch: the batch's copy; inside a
// read scope: the file as read once in it.
TRegDocument Snapshot(const std::string& path) {
  if (path.empty()) return {};
  if (const TRegistryBatch::TState* batch = BatchOf(path); batch && batch->Error == regerr::Success) {
    return batch->Doc;
  }
  TRegistryReadScope::TState* reading = ReadingOf(path);
  if (!reading) return ReadSnapshot(path);
  if (!reading->Read) {
    reading->Doc = ReadSnapshot(path);
    reading->Read = true;
  }
  return reading->Doc;
}

TRegDocument ReadSnapshot(const std::string& path) {
  TRegDocument doc;
  TOsResult readError;
  const TLoadResult loaded = LoadDocument(path, doc, &readError);
  if (loaded == TLoadResult::Unreadable) NoteUnreadable(path, readError);
  if (loaded != TLoadResult::Corrupt) return doc;
  TFileLockScope lock(path);
  if (!lock.Result()) {
    // Damaged, and it cannot even be set aside (a read-only folder): it stays, and reads as empty.
    NoteTrouble(path, true, {}, lock.Result().Describe());
  } else if (LoadDocument(path, doc) == TLoadResult::Corrupt) {
    (void)MoveCorruptAside(path);
  }
  doc.Keys.clear();
  if (lock.Result()) (void)LoadDocument(path, doc);
  return doc;
}

// Read-modify-write under the lock. `change` returns a registry error code and says whether it
// changed anything; nothing is written unless it did. Inside a batch the batch's copy is changed.
long Modify(const std::string& path, const std::function<long(TRegDocument&, bool&)>& change) {
  if (path.empty()) return regerr::AccessDenied;
  if (TRegistryBatch::TState* batch = BatchOf(path)) {
    if (batch->Error != regerr::Success) return batch->Error;
    TRegDocument doc = batch->Doc;
    bool changed = false;
    const long rc = change(doc, changed);
    if (rc != regerr::Success || !changed) return rc;
    batch->Doc = std::move(doc);
    batch->Changed = true;
    return regerr::Success;
  }
  TFileLockScope lock(path);
  if (!lock.Result()) {
    LogWarning("Unable to lock registry file " + path + ": " + lock.Result().Describe(), kContext);
    return regerr::AccessDenied;
  }
  TRegDocument doc;
  if (const long rc = LoadForChange(path, doc); rc != regerr::Success) return rc;
  bool changed = false;
  const long rc = change(doc, changed);
  if (rc != regerr::Success || !changed) return rc;
  // This thread's reading sees its own change.
  if (TRegistryReadScope::TState* reading = ReadingOf(path)) reading->Read = false;
  return WriteDocument(path, std::move(doc));
}

}  // namespace

TRegistryStore::TRegistryStore(std::string filePath) : m_FilePath(std::move(filePath)) {}

TRegistryStore& TRegistryStore::User() {
  // One store per default path, kept for the process: the path follows XDG_CONFIG_HOME, and a
  // reference handed out earlier must stay valid.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TRegistryStore>> stores;
  const std::string path = DefaultFilePath();
  std::lock_guard<std::mutex> guard(mutex);
  auto& slot = stores[path];
  if (!slot) slot = std::make_unique<TRegistryStore>(path);
  return *slot;
}

std::string TRegistryStore::DefaultFilePath() {
  const std::string config = platform::ConfigFolder();
  if (config.empty()) return {};
  const bool delimited = config.back() == platform::PathDelimiter;
  return config + (delimited ? "" : "/") + "Fennrow/registry.reg";
}

bool TRegistryStore::KeyExists(const std::string& key) {
  std::string path;
  if (!NormalizeRegKey(key, path)) return false;
  if (path.empty()) return true;
  return Snapshot(m_FilePath).Find(path) != nullptr;
}

long TRegistryStore::CreateKey(const std::string& key) {
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::InvalidData;
  if (path.empty() || Snapshot(m_FilePath).Find(path)) return regerr::Success;
  return Modify(m_FilePath, [&](TRegDocument& doc, bool& changed) {
    changed = doc.Find(path) == nullptr;
    doc.Create(path);
    return regerr::Success;
  });
}

bool TRegistryStore::ValueExists(const std::string& key, const std::string& name) {
  TRegValue value;
  return ReadValue(key, name, value) == regerr::Success;
}

long TRegistryStore::ReadValue(const std::string& key, const std::string& name, TRegValue& value) {
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::FileNotFound;
  TRegDocument doc = Snapshot(m_FilePath);
  TRegKeyData* data = doc.Find(path);
  if (!data) return regerr::FileNotFound;
  const TRegValue* found = data->Find(name);
  if (!found) return regerr::FileNotFound;
  value = *found;
  return regerr::Success;
}

long TRegistryStore::ReadDWord(const std::string& key, const std::string& name, uint32_t& value) {
  TRegValue v;
  const long rc = ReadValue(key, name, v);
  if (rc != regerr::Success) return rc;
  if (v.Kind != TRegValueKind::DWord) return regerr::InvalidData;
  value = v.DWord;
  return regerr::Success;
}

long TRegistryStore::ReadString(const std::string& key, const std::string& name, std::string& value) {
  TRegValue v;
  const long rc = ReadValue(key, name, v);
  if (rc != regerr::Success) return rc;
  if (v.Kind != TRegValueKind::String) return regerr::InvalidData;
  value = v.Data;
  return regerr::Success;
}

long TRegistryStore::ReadBinary(const std::string& key, const std::string& name, std::string& value) {
  TRegValue v;
  const long rc = ReadValue(key, name, v);
  if (rc != regerr::Success) return rc;
  if (v.Kind != TRegValueKind::Binary) return regerr::InvalidData;
  value = v.Data;
  return regerr::Success;
}

long TRegistryStore::WriteValue(const std::string& key, const std::string& name, const TRegValue& value) {
  return WriteValues(key, {{name, value}});
}

long TRegistryStore::WriteValues(const std::string& key,
                                 const std::vector<std::pair<std::string, TRegValue>>& values) {
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::InvalidData;
  // Refuse here what the file could not carry, before anything is locked or written.
  for (const auto& [name, value] : values) {
    if (!CanStoreRegValue(name, value)) return regerr::InvalidData;
  }
  // A value written as it is stored leaves the file alone: a start-up that writes the settings
  // version would otherwise replace the file, and flush it, on every run.
  auto same = [](const TRegValue& a, const TRegValue& b) {
    return a.Kind == b.Kind && (a.Kind == TRegValueKind::DWord ? a.DWord == b.DWord : a.Data == b.Data);
  };
  return Modify(m_FilePath, [&](TRegDocument& doc, bool& changed) {
    changed = doc.Find(path) == nullptr;
    TRegKeyData& data = doc.Create(path);
    for (const auto& [name, value] : values) {
      if (TRegValue* existing = data.Find(name)) {
        if (!same(*existing, value)) {
          *existing = value;
          changed = true;
        }
      } else {
        data.Values.emplace_back(name, value);
        changed = true;
      }
    }
    return regerr::Success;
  });
}

long TRegistryStore::WriteDWord(const std::string& key, const std::string& name, uint32_t value) {
  return WriteValue(key, name, TRegValue{TRegValueKind::DWord, value, {}});
}

long TRegistryStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  return WriteValue(key, name, TRegValue{TRegValueKind::String, 0, value});
}

long TRegistryStore::WriteBinary(const std::string& key, const std::string& name, const std::string& value) {
  return WriteValue(key, name, TRegValue{TRegValueKind::Binary, 0, value});
}

long TRegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::FileNotFound;
  return Modify(m_FilePath, [&](TRegDocument& doc, bool& changed) {
    TRegKeyData* data = doc.Find(path);
    if (!data) return regerr::FileNotFound;
    auto it = std::find_if(data->Values.begin(), data->Values.end(),
                           [&](const auto& entry) { return SameText(entry.first, name); });
    if (it == data->Values.end()) return regerr::FileNotFound;
    data->Values.erase(it);
    changed = true;
    return regerr::Success;
  });
}

long TRegistryStore::DeleteTree(const std::string& key) {
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::PathNotFound;
  if (path.empty()) return regerr::AccessDenied;  // the hive itself stays
  return Modify(m_FilePath, [&](TRegDocument& doc, bool& changed) {
    if (!doc.Find(path)) return regerr::PathNotFound;
    const std::string prefix = path + "\\";
    std::erase_if(doc.Keys,
                  [&](const TRegKeyData& k) { return SameText(k.Path, path) || StartsText(prefix, k.Path); });
    changed = true;
    return regerr::Success;
  });
}

long TRegistryStore::EnumValues(const std::string& key, std::vector<std::string>& names) {
  names.clear();
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::FileNotFound;
  TRegDocument doc = Snapshot(m_FilePath);
  const TRegKeyData* data = doc.Find(path);
  if (!data) return path.empty() ? regerr::Success : regerr::FileNotFound;
  for (const auto& entry : data->Values) names.push_back(entry.first);
  return regerr::Success;
}

TRegistryTrouble TRegistryStore::TakeTrouble() {
  std::lock_guard<std::mutex> guard(TroubleLock());
  auto it = Troubles().find(m_FilePath);
  if (it == Troubles().end()) return {};
  TRegistryTrouble trouble = std::move(it->second);
  Troubles().erase(it);
  return trouble;
}

long TRegistryStore::EnumSubKeys(const std::string& key, std::vector<std::string>& names) {
  names.clear();
  std::string path;
  if (!NormalizeRegKey(key, path)) return regerr::FileNotFound;
  TRegDocument doc = Snapshot(m_FilePath);
  if (!path.empty() && !doc.Find(path)) return regerr::FileNotFound;
  const std::string prefix = path.empty() ? std::string() : path + "\\";
  for (const auto& k : doc.Keys) {
    if (k.Path.empty() || !StartsText(prefix, k.Path)) continue;
    const std::string rest = k.Path.substr(prefix.size());
    if (rest.find('\\') == std::string::npos) names.push_back(rest);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return LessText(a, b); });
  return regerr::Success;
}

// ---- Batches ------------------------------------------------------------------------------------

TRegistryBatch::TRegistryBatch(TRegistryStore& store) {
  const std::string& path = store.FilePath();
  if (BatchOf(path)) return;  // joins the open one
  m_State = std::make_unique<TState>();
  m_State->Path = path;
  m_State->Outer = t_Batch;
  t_Batch = m_State.get();
  if (path.empty()) {
    m_State->Error = regerr::AccessDenied;
    return;
  }
  m_State->Lock = std::make_unique<TFileLockScope>(path);
  if (!m_State->Lock->Result()) {
    LogWarning("Unable to lock registry file " + path + ": " + m_State->Lock->Result().Describe(), kContext);
    m_State->Error = regerr::AccessDenied;
  } else {
    m_State->Error = LoadForChange(path, m_State->Doc);
  }
  // A batch that cannot write holds nothing: this thread's reads then read the file as it is.
  if (m_State->Error != regerr::Success) m_State->Lock.reset();
}

namespace {

void Unlink(const TRegistryBatch::TState* state) { Unlink(t_Batch, state); }

}  // namespace

TRegistryReadScope::TRegistryReadScope(TRegistryStore& store) {
  if (ReadingOf(store.FilePath())) return;  // joins the open one
  m_State = std::make_unique<TState>();
  m_State->Path = store.FilePath();
  m_State->Outer = t_Reading;
  t_Reading = m_State.get();
}

TRegistryReadScope::~TRegistryReadScope() {
  if (m_State) Unlink(t_Reading, m_State.get());
}

TRegistryBatch::~TRegistryBatch() {
  if (m_State) Unlink(m_State.get());
}

long TRegistryBatch::Commit() {
  if (!m_State) return regerr::Success;
  long rc = m_State->Error;
  if (rc == regerr::Success && m_State->Changed) {
    if (TRegistryReadScope::TState* reading = ReadingOf(m_State->Path)) reading->Read = false;
    rc = WriteDocument(m_State->Path, std::move(m_State->Doc));
  }
  Unlink(m_State.get());
  m_State.reset();
  return rc;
}

}  // namespace fennrow
