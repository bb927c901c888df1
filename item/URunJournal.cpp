// The run journal's writer, and the record format both sides share.

#include "item/URunJournal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/UDebugLog.h"
#include "item/URunJournalFormat.h"

namespace fennrow {

namespace {

using journal::TEncoder;
using journal::TRecordType;

constexpr const char* kCtx = "RunJournal";
// Records reach the kernel at once; the disk gets them at least this often (and at the end).
constexpr uint32_t kFlushIntervalMs = 1000;

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "20261221-083512-123456-9f3a": the start in UTC to the microsecond, so that names sort in the
// order the runs started, and a random tail against two runs started at once.
std::string NewRunId() {
  const TFileTime now = platform::NowUtc();
  const TDateParts utc = DecodeDateTime(UnixSecondsToDateTime(now.Seconds));
  uint16_t tail = 0;
  if (!platform::RandomBytes(&tail, sizeof tail)) tail = static_cast<uint16_t>(platform::ProcessId());
  char id[64];
  std::snprintf(id, sizeof id, "%04d%02d%02d-%02d%02d%02d-%06u-%04x", utc.Year, utc.Month, utc.Day, utc.Hour,
                utc.Minute, utc.Second, static_cast<unsigned>(now.Nanoseconds / 1000),
                static_cast<unsigned>(tail));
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
    if (m_Retention.joinable()) m_Retention.join();
  }

  // Older runs go while this one runs: removing a large journal takes milliseconds the run's own
  // thread need not wait for. This journal, the newest, is kept.
  void StartRetention() {
    m_Retention = std::thread([this] { RemoveOldRuns(); });
  }

  const std::string& Id() const override { return m_Id; }

  [[nodiscard]] bool WriteHeader(const std::vector<std::string>& selection, TDateTime started,
                                 const std::string& undoOf) {
    TEncoder e = Begin(TRecordType::Header);
    e.Str(journal::kMagic);
    e.U32(journal::kVersion);
    e.Str(m_Id);
    uint64_t bits = 0;
    std::memcpy(&bits, &started, sizeof bits);
    e.U64(bits);
    e.U32(static_cast<uint32_t>(selection.size()));
    for (const std::string& path : selection) e.Str(path);
    e.Str(undoOf);
    // On the disk with the first flush: a kill loses nothing of it before, and a power loss
    // that early, the few records it would have begun.
    return Append(e);
  }

  bool Before(TJournalEntry& entry) override {
    entry.Sequence = m_Sequence + 1;
    TEncoder e = Begin(TRecordType::Before);
    e.U64(entry.Sequence);
    e.State(entry.Before, m_LastPath);
    if (!Append(e)) return false;
    ++m_Sequence;
    m_LastPath = entry.Before.Path;
    if (entry.PhotoChange) return PhotoTags(entry);
    return true;
  }

  bool PhotoTags(TJournalEntry& entry) override {
    TEncoder e = Begin(TRecordType::PhotoTags);
    e.U64(entry.Sequence);
    for (const TJournalDateTag& tag : entry.DateTags) {
      e.U16(tag.Type);
      e.Str(tag.Raw);
    }
    return Append(e);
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
    TEncoder e = Begin(TRecordType::Backup);
    e.U64(entry.Sequence);
    e.Str(journal::BackupsFolderName(m_Id) + "/" + name);
    if (!Append(e)) return false;
    entry.BackupFile = Join(folder, name);
    return true;
  }

  void After(const TJournalEntry& entry, const TJournalState& after, bool failed) override {
    TEncoder e = Begin(TRecordType::After);
    e.U64(entry.Sequence);
    e.Bool(failed);
    e.StateChanges(after, entry.Before);
    if (!Append(e)) {
      LogWarning("Unable to write the journal record after the change of " + after.Path, kCtx);
      return;
    }
    ++(failed ? m_Failed : m_Modified);
  }

  void Close(bool cancelled) override {
    if (!m_File) return;
    TEncoder e = Begin(TRecordType::Close);
    e.Bool(cancelled);
    e.U64(m_Modified);
    e.U64(m_Failed);
    const bool closed = Append(e);
    const TOsResult r = m_File->Close();
    m_File.reset();
    if (!closed || !r) LogWarning("Unable to close the run journal " + m_Id + ": " + r.Describe(), kCtx);
    if (m_Retention.joinable()) m_Retention.join();
    // Again, for runs that ended meanwhile (this one too, when it is no longer among the newest).
    RemoveOldRuns();
  }

 private:
  TEncoder Begin(TRecordType type) {
    TEncoder e(m_Record);
    e.Begin(type);
    return e;
  }

  [[nodiscard]] bool Append(TEncoder& record) {
    if (!m_File) return false;
    record.Finish();
    const TOsResult r = m_File->Append(record.Record());
    if (!r) LogWarning("Unable to write to the run journal " + m_Id + ": " + r.Describe(), kCtx);
    return r.Ok();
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
      else if (journal::IsUnpublishedName(name))
        RemoveUnlessInUse(Join(m_Settings.Folder, name));  // a run killed while it began its journal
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

  static void RemoveUnlessInUse(const std::string& path) {
    if (!platform::RecordFileInUse(path)) (void)platform::RemovePrivateItem(path);
  }

  TJournalSettings m_Settings;
  std::string m_Id;
  std::unique_ptr<platform::IRecordFile> m_File;
  std::string m_Record, m_LastPath;
  uint64_t m_Sequence = 0, m_Modified = 0, m_Failed = 0;
  bool m_BackupsFolder = false;
  std::thread m_Retention;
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
    // Named only once its header is written: a journal under its name always has one.
    const std::string path = Join(settings.Folder, journal::JournalFileName(id));
    const std::string unnamed = Join(settings.Folder, journal::UnpublishedName(id));
    const TOsResult opened = platform::CreateRecordFile(unnamed, kFlushIntervalMs, file);
    if (opened.Code == oserr::FileExists || opened.Code == oserr::AlreadyExists) continue;
    if (!opened) {
      error = "the run journal cannot be created: " + unnamed + ": " + opened.Describe();
      return nullptr;
    }
    auto journal = std::make_unique<TFileRunJournal>(settings, std::move(id), std::move(file));
    const bool written = journal->WriteHeader(selection, started, undoOf);
    const TOsResult published = written ? platform::PublishPrivateFile(unnamed, path) : TOsResult::Success();
    if (written && published) {
      journal->StartRetention();
      return journal;
    }
    journal.reset();
    (void)platform::RemovePrivateItem(unnamed);
    if (published.Code == oserr::FileExists || published.Code == oserr::AlreadyExists) continue;
    error = "the run journal cannot be written: " + path + (published ? "" : ": " + published.Describe());
    return nullptr;
  }
  error = "the run journal cannot be created: no free name in " + settings.Folder;
  return nullptr;
}

}  // namespace fennrow
