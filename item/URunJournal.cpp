// The run journal's writer, and the record format both sides share.

#include "item/URunJournal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/UDebugLog.h"
#include "item/URunJournalFormat.h"

namespace fennrow {

namespace journal {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(std::string_view data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : data) c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void TEncoder::State(const TJournalState& s) {
  Str(s.Path);
  U64(s.Id.Volume);
  U64(s.Id.Index);
  Bool(s.IsFolder);
  U32(s.Attributes);
  U32(s.Native.Mode);
  U32(s.Native.StoredAttributes);
  Bool(s.Native.HasStoredAttributes);
  Bool(s.Native.Valid);
  Time(s.Created);
  Time(s.Accessed);
  Time(s.Modified);
  Bool(s.HasBirthTime);
  U64(s.Size);
}

uint64_t TDecoder::Bytes(int count) {
  if (!m_Ok || m_In.size() - m_Pos < static_cast<size_t>(count)) {
    m_Ok = false;
    return 0;
  }
  uint64_t v = 0;
  for (int i = 0; i < count; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(m_In[m_Pos + i])) << (8 * i);
  m_Pos += static_cast<size_t>(count);
  return v;
}

std::string TDecoder::Str() {
  const uint32_t size = U32();
  if (!m_Ok || m_In.size() - m_Pos < size) {
    m_Ok = false;
    return {};
  }
  std::string s(m_In.substr(m_Pos, size));
  m_Pos += size;
  return s;
}

TFileTime TDecoder::Time() {
  TFileTime t;
  t.Seconds = static_cast<int64_t>(U64());
  t.Nanoseconds = U32();
  if (t.Nanoseconds > 999'999'999u) m_Ok = false;
  return t;
}

TJournalState TDecoder::State() {
  TJournalState s;
  s.Path = Str();
  s.Id.Volume = U64();
  s.Id.Index = U64();
  s.IsFolder = Bool();
  s.Attributes = U32();
  s.Native.Mode = U32();
  s.Native.StoredAttributes = U32();
  s.Native.HasStoredAttributes = Bool();
  s.Native.Valid = Bool();
  s.Created = Time();
  s.Accessed = Time();
  s.Modified = Time();
  s.HasBirthTime = Bool();
  s.Size = U64();
  return s;
}

void FrameRecord(std::string& out, TRecordType type, std::string_view body) {
  std::string payload;
  payload.reserve(body.size() + 1);
  payload.push_back(static_cast<char>(type));
  payload.append(body);
  TEncoder frame(out);
  frame.U32(static_cast<uint32_t>(payload.size()));
  out.append(payload);
  frame.U32(Crc32(payload));
}

}  // namespace journal

namespace {

using journal::TEncoder;
using journal::TRecordType;

constexpr const char* kCtx = "RunJournal";
// Records reach the kernel at once; the disk gets them in batches (a power loss costs at most one).
constexpr uint32_t kSyncRecords = 4096;
constexpr uint64_t kSyncIntervalMs = 1000;

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "20261221-083512-123456-9f3a": the start in UTC to the microsecond, so that names sort in the
// order the runs started, and a random tail against two runs started at once.
std::string NewRunId() {
  const TFileTime now = platform::NowUtc();
  const int64_t days = now.Seconds >= 0 ? now.Seconds / 86400 : (now.Seconds - 86399) / 86400;
  const int64_t secs = now.Seconds - days * 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  uint16_t tail = 0;
  if (!platform::RandomBytes(&tail, sizeof tail)) tail = static_cast<uint16_t>(platform::ProcessId());
  char id[128];
  std::snprintf(id, sizeof id, "%04lld%02lld%02lld-%02lld%02lld%02lld-%06u-%04x", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                static_cast<unsigned>(now.Nanoseconds / 1000), static_cast<unsigned>(tail));
  return id;
}

std::string FolderError(const std::string& folder, const TOsResult& r) {
  switch (platform::CheckPrivateItem(folder, true)) {
    case platform::TPrivateCheck::Link:
      return "the journal folder is a link: " + folder;
    case platform::TPrivateCheck::NotOwned:
      return "the journal folder belongs to another user: " + folder;
    case platform::TPrivateCheck::WrongKind:
      return "the journal folder is not a folder: " + folder;
    default:
      return "the journal folder cannot be created: " + folder + ": " + r.Describe();
  }
}

class TFileRunJournal final : public TRunJournal {
 public:
  TFileRunJournal(TJournalSettings settings, std::string id, std::unique_ptr<platform::IRecordFile> file)
      : m_Settings(std::move(settings)), m_Id(std::move(id)), m_File(std::move(file)) {}
  ~TFileRunJournal() override {
    // Left without its closing record: it reads as a run cut short.
    if (m_File) (void)m_File->Close();
  }

  const std::string& Id() const override { return m_Id; }

  [[nodiscard]] bool WriteHeader(const std::vector<std::string>& selection, TDateTime started,
                                 const std::string& undoOf) {
    std::string body;
    TEncoder e(body);
    e.Str(journal::kMagic);
    e.U32(journal::kVersion);
    e.Str(m_Id);
    uint64_t bits = 0;
    std::memcpy(&bits, &started, sizeof bits);
    e.U64(bits);
    e.U32(static_cast<uint32_t>(selection.size()));
    for (const std::string& path : selection) e.Str(path);
    e.Str(undoOf);
    return Append(TRecordType::Header, body) && m_File->Sync().Ok();
  }

  bool Before(TJournalEntry& entry) override {
    entry.Sequence = m_Sequence + 1;
    Body().U64(entry.Sequence);
    TEncoder(m_Body).State(entry.Before);
    if (!Append(TRecordType::Before, m_Body)) return false;
    ++m_Sequence;
    if (entry.PhotoChange) return PhotoTags(entry);
    return true;
  }

  bool PhotoTags(TJournalEntry& entry) override {
    TEncoder e = Body();
    e.U64(entry.Sequence);
    for (const TJournalDateTag& tag : entry.DateTags) {
      e.U16(tag.Type);
      e.Str(tag.Raw);
    }
    return Append(TRecordType::PhotoTags, m_Body);
  }

  bool KeepBackup(TJournalEntry& entry, const std::string& contents) override {
    const std::string folder = Join(m_Settings.Folder, journal::BackupsFolderName(m_Id));
    if (!m_BackupsFolder) {
      const TOsResult made = platform::CreatePrivateFolder(folder);
      if (!made) {
        LogWarning("Unable to create the folder for photo backups: " + FolderError(folder, made), kCtx);
        return false;
      }
      m_BackupsFolder = true;
    }
    const std::string name = std::to_string(entry.Sequence);
    const TOsResult written = platform::WritePrivateFile(Join(folder, name), contents);
    if (!written) {
      LogWarning("Unable to keep the photo's original file for the journal: " + entry.Before.Path + ": " +
                     written.Describe(),
                 kCtx);
      return false;
    }
    TEncoder e = Body();
    e.U64(entry.Sequence);
    e.Str(journal::BackupsFolderName(m_Id) + "/" + name);
    if (!Append(TRecordType::Backup, m_Body)) return false;
    entry.BackupFile = Join(folder, name);
    return true;
  }

  void After(const TJournalEntry& entry, const TJournalState& after, bool failed) override {
    TEncoder e = Body();
    e.U64(entry.Sequence);
    e.Bool(failed);
    e.State(after);
    if (!Append(TRecordType::After, m_Body)) {
      LogWarning("Unable to write the journal record after the change of " + after.Path, kCtx);
      return;
    }
    ++(failed ? m_Failed : m_Modified);
  }

  void Close(bool cancelled) override {
    if (!m_File) return;
    TEncoder e = Body();
    e.Bool(cancelled);
    e.U64(m_Modified);
    e.U64(m_Failed);
    const bool closed = Append(TRecordType::Close, m_Body);
    const TOsResult r = m_File->Close();
    m_File.reset();
    if (!closed || !r) LogWarning("Unable to close the run journal " + m_Id + ": " + r.Describe(), kCtx);
    RemoveOldRuns();
  }

 private:
  TEncoder Body() {
    m_Body.clear();
    return TEncoder(m_Body);
  }

  [[nodiscard]] bool Append(TRecordType type, const std::string& body) {
    if (!m_File) return false;
    m_Frame.clear();
    journal::FrameRecord(m_Frame, type, body);
    const TOsResult r = m_File->Append(m_Frame);
    if (!r) {
      LogWarning("Unable to write to the run journal " + m_Id + ": " + r.Describe(), kCtx);
      return false;
    }
    MaybeSync();
    return true;
  }

  void MaybeSync() {
    ++m_Unsynced;
    const uint64_t now = platform::TickCountMs();
    if (m_Unsynced < kSyncRecords && now - m_LastSync < kSyncIntervalMs) return;
    m_Unsynced = 0;
    m_LastSync = now;
    if (const TOsResult r = m_File->Sync(); !r)
      LogWarning("Unable to flush the run journal: " + r.Describe(), kCtx);
  }

  // The newest Keep journals stay; older ones go with their backups. Names sort by start.
  void RemoveOldRuns() {
    std::vector<std::string> names;
    if (!platform::ListPrivateFolder(m_Settings.Folder, names)) return;
    std::vector<std::string> ids;
    const std::string ext = journal::kExtension;
    for (const std::string& name : names) {
      if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        ids.push_back(name.substr(0, name.size() - ext.size()));
    }
    std::sort(ids.begin(), ids.end(), std::greater<>());
    const size_t keep = static_cast<size_t>(std::max<int32_t>(m_Settings.Keep, 1));
    for (size_t i = keep; i < ids.size(); ++i) {
      // A run that is still going (a long one, in another process) keeps its journal.
      if (platform::RecordFileInUse(Join(m_Settings.Folder, journal::JournalFileName(ids[i])))) continue;
      for (const std::string& name : {journal::BackupsFolderName(ids[i]), journal::JournalFileName(ids[i])}) {
        const std::string path = Join(m_Settings.Folder, name);
        const TOsResult r = platform::RemovePrivateItem(path);
        if (!r && r.Code != oserr::FileNotFound && r.Code != oserr::PathNotFound)
          LogWarning("Unable to remove an old run journal: " + path + ": " + r.Describe(), kCtx);
      }
    }
  }

  TJournalSettings m_Settings;
  std::string m_Id;
  std::unique_ptr<platform::IRecordFile> m_File;
  std::string m_Body, m_Frame;
  uint64_t m_Sequence = 0, m_Modified = 0, m_Failed = 0;
  uint32_t m_Unsynced = 0;
  uint64_t m_LastSync = platform::TickCountMs();
  bool m_BackupsFolder = false;
};

}  // namespace

std::string DefaultJournalFolder() {
  const std::string state = platform::StateFolder();
  return state.empty() ? std::string() : state + "/Fennrow/runs";
}

std::unique_ptr<TRunJournal> TRunJournal::Create(const TJournalSettings& settings,
                                                 const std::vector<std::string>& selection, TDateTime started,
                                                 const std::string& undoOf, std::string& error) {
  error.clear();
  if (!settings.Enabled || settings.Folder.empty()) {
    error = "the run journal is turned off";
    return nullptr;
  }
  if (const TOsResult made = platform::CreatePrivateFolder(settings.Folder); !made) {
    error = FolderError(settings.Folder, made);
    return nullptr;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string id = NewRunId();
    std::unique_ptr<platform::IRecordFile> file;
    const std::string path = Join(settings.Folder, journal::JournalFileName(id));
    const TOsResult opened = platform::CreateRecordFile(path, file);
    if (opened.Code == oserr::FileExists || opened.Code == oserr::AlreadyExists) continue;
    if (!opened) {
      error = "the run journal cannot be created: " + path + ": " + opened.Describe();
      return nullptr;
    }
    auto journal = std::make_unique<TFileRunJournal>(settings, std::move(id), std::move(file));
    if (!journal->WriteHeader(selection, started, undoOf)) {
      error = "the run journal cannot be written: " + path;
      return nullptr;
    }
    return journal;
  }
  error = "the run journal cannot be created: no free name in " + settings.Folder;
  return nullptr;
}

}  // namespace fennrow
