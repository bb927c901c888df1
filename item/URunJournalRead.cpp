// Reading run journals back: as far as their records are sound, and only the user's own.

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "item/URunJournal.h"
#include "item/URunJournalFormat.h"

namespace fennrow {

namespace {

using journal::TDecoder;
using journal::TRecordType;

// An empty folder leaves the name as it is, and a folder ending in a slash gets no second one.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A run's id names a file in the folder: nothing that leads elsewhere.
bool IsPlainId(const std::string& id) {
  // Refusing a leading dot covers "..", hidden files and journals not yet published. A zero byte
  // would end the name early in a system call, which would then open another file than the one
  // checked.
  return !id.empty() && id[0] != '.' && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

bool IsPlainBackupName(const std::string& name) {
  // Exactly one folder and one file, neither starting with a dot: "r1.files/3" passes, while "/3",
  // "r1.files/", "../3" and "a/b/3" do not.
  const size_t slash = name.find('/');
  return slash != std::string::npos && slash > 0 && name.find('/', slash + 1) == std::string::npos &&
         name[0] != '.' && slash + 1 < name.size() && name[slash + 1] != '.';
}

bool AllZero(std::string_view rest) {
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0; });
}

std::string CheckProblem(platform::TPrivateCheck check, const std::string& what, const std::string& path) {
  switch (check) {
    case platform::TPrivateCheck::Link:
      return what + " is a link, not read: " + path;
    case platform::TPrivateCheck::NotOwned:
      return what + " belongs to another user, not read: " + path;
    case platform::TPrivateCheck::WrongKind:
      return what + " is not of the right kind, not read: " + path;
    case platform::TPrivateCheck::Missing:
      return what + " is not there: " + path;
    // Ok has no problem to tell; callers ask only about the other results.
    default:
      return {};
  }
}

// Parses the records of one journal into `run`.
class TJournalParser {
 public:
  // Both are held by reference and must outlive the parser. The caller sets the run's Id and File,
  // which the parser leaves alone.
  TJournalParser(const std::string& folder, TJournalRun& run) : m_Folder(folder), m_Run(run) {}

  // False when the journal has no sound header (it is not a journal, or not one of this version).
  bool Parse(std::string_view data) {
    Reserve(data);
    size_t pos = 0;
    uint64_t number = 0;
    while (pos < data.size()) {
      ++number;
      const std::string_view rest = data.substr(pos);
      // This has to come before Frame, which refuses a size of zero and would turn a normal end
      // into a reported problem. On a real record the scan stops within the size's four bytes, as
      // they are not all zero.
      if (AllZero(rest)) break;  // grown ahead and never written: the run ended or was cut short here
      std::string_view payload;
      if (!Frame(rest, payload)) {
        Damaged(number, data.size() - pos, rest);
        break;
      }
      // A record with a right checksum but contents that make no sense ends the parse as well.
      // What was read before it stays in the run.
      if (!Record(number, payload)) {
        Damaged(number, data.size() - pos, rest);
        break;
      }
      pos += payload.size() + journal::kFrameOverhead;
    }
    // True even when a later record was damaged; the run's Problems tell of that.
    return m_HasHeader;
  }

  // A header alone, at the start of `head`.
  bool ParseHeader(std::string_view head) {
    std::string_view payload;
    // Bytes after the header are ignored. A header longer than `head` fails here, and the journal
    // is then read whole.
    return Frame(head, payload) && Record(1, payload);
  }

  // The closing record that ends `tail` exactly, with the counts it holds: a listing then needs
  // nothing in between.
  bool ParseClosing(std::string_view tail) {
    // The tail most likely begins inside some record, so each offset is tried until a frame fits.
    // ParseHeader must have run first, since it settles which checksum to compare with.
    for (size_t at = 0; at + journal::kFrameOverhead < tail.size(); ++at) {
      std::string_view payload;
      const std::string_view rest = tail.substr(at);
      // The frame has to reach the very end of the tail. Zeros or another record behind the
      // closing one make this fail.
      if (!Frame(rest, payload) || payload.size() + journal::kFrameOverhead != rest.size()) continue;
      if (static_cast<TRecordType>(static_cast<uint8_t>(payload[0])) != TRecordType::Close) continue;
      TDecoder d(payload.substr(1));
      const bool cancelled = d.Bool();
      const uint64_t modified = d.U64(), failed = d.U64();
      // Checked before the run is touched, so a false match leaves nothing behind in it.
      if (!d.Complete()) continue;
      m_Run.Closed = true;
      m_Run.Cancelled = cancelled;
      m_Run.Modified = modified;
      m_Run.Failed = failed;
      return true;
    }
    return false;
  }

 private:
  // Room for every entry at once: a journal of a large run holds hundreds of thousands, which
  // the vector would otherwise move again and again as it grows. The frames are only counted
  // here; a damaged one ends the count as it ends the parse.
  void Reserve(std::string_view data) {
    size_t entries = 0;
    for (size_t pos = 0; data.size() - pos > journal::kFrameOverhead;) {
      TDecoder size(data.substr(pos, 4));
      const uint32_t length = size.Fixed32();
      // With the length held to what is left, pos cannot pass the end and the subtractions above
      // and here cannot wrap.
      if (length == 0 || length > data.size() - pos - journal::kFrameOverhead) break;
      // The type follows the four bytes of the size. Checksums are not looked at, as a wrong count
      // costs only memory or time.
      if (static_cast<uint8_t>(data[pos + 4]) == static_cast<uint8_t>(TRecordType::Before)) ++entries;
      pos += length + journal::kFrameOverhead;
    }
    m_Run.Entries.reserve(entries);
    m_Index.reserve(entries);
  }

  bool Frame(std::string_view rest, std::string_view& payload) {
    if (rest.size() < journal::kFrameOverhead) return false;
    TDecoder size(rest.substr(0, 4));
    const uint32_t length = size.Fixed32();
    // A payload has at least its type byte, which lets callers read payload[0] unchecked. The
    // first test of this method keeps the subtraction from wrapping.
    if (length == 0 || length > journal::kMaxRecordSize || rest.size() - journal::kFrameOverhead < length)
      return false;
    payload = rest.substr(4, length);
    TDecoder crc(rest.substr(4 + length, 4));
    const uint32_t stored = crc.Fixed32();
    // The first frame decides for the whole journal: every later record must carry the same kind
    // of checksum.
    if (m_Checksum == TChecksum::Unknown) {
      // The header's own checksum tells the version's; the header then has to name that version.
      if (stored == journal::Crc32c(payload)) m_Checksum = TChecksum::Crc32c;
      else if (stored == journal::Crc32(payload)) m_Checksum = TChecksum::Crc32;
      return m_Checksum != TChecksum::Unknown;
    }
    return stored == (m_Checksum == TChecksum::Crc32c ? journal::Crc32c(payload) : journal::Crc32(payload));
  }

  void Damaged(uint64_t number, size_t bytesLeft, std::string_view rest) {
    // A record torn by a kill is followed by the zeros grown ahead, or by the end of the file.
    std::string_view after;
    if (rest.size() >= 4) {
      TDecoder size(rest.substr(0, 4));
      // In 64 bits, because a damaged size may be as large as 0xFFFFFFFF, and adding 8 to that in
      // 32 bits would give 7.
      const uint64_t end = uint64_t{size.Fixed32()} + journal::kFrameOverhead;
      // A size that reaches past the end leaves `after` empty, which counts as torn.
      if (end <= rest.size()) after = rest.substr(end);
    }
    // Anything but zeros behind the bad record means that writing went on after it, so it was not
    // the last one cut short.
    const bool torn = after.empty() || AllZero(after);
    if (torn) {
      m_Run.Problems.push_back("record " + std::to_string(number) +
                               " is incomplete (the run was cut short while writing it) and is not read");
    } else {
      m_Run.Problems.push_back("record " + std::to_string(number) + " is damaged; the " +
                               std::to_string(bytesLeft) + " bytes from it on are not read");
    }
  }

  bool Record(uint64_t number, std::string_view payload) {
    const auto type = static_cast<TRecordType>(static_cast<uint8_t>(payload[0]));
    TDecoder d(payload.substr(1));
    // The header must come first and only there: a second one falls to the default below and ends
    // the parse.
    if (number == 1) return type == TRecordType::Header && Header(d);
    switch (type) {
      case TRecordType::Before:
        return Before(d);
      case TRecordType::PhotoTags:
        return PhotoTags(d);
      case TRecordType::Backup:
        return Backup(d);
      case TRecordType::After:
        return After(d);
      case TRecordType::Close:
        return Close(d);
      default:
        return false;
    }
  }

  bool Header(TDecoder& d) {
    const uint32_t version = m_Checksum == TChecksum::Crc32c ? journal::kVersion : journal::kCrc32Version;
    // The checksum kind and the version named must agree: CRC-32C with version 2, CRC-32 with
    // version 1.
    if (d.Str() != journal::kMagic || d.U32() != version) return false;
    // Filled apart from the run, so that a header refused halfway leaves the run as it was.
    TJournalRun header;
    header.Id = d.Str();
    const uint64_t bits = d.U64();
    // The start time is stored as its bare 64 bits, so they are copied and not converted.
    std::memcpy(&header.Started, &bits, sizeof bits);
    const uint32_t count = d.U32();
    // Without the check of Ok, a damaged count could add billions of empty strings after the data
    // has run out.
    for (uint32_t i = 0; i < count && d.Ok(); ++i) header.Selection.push_back(d.Str());
    header.UndoOf = d.Str();
    if (!d.Complete() || header.Selection.size() != count) return false;
    m_Run.Started = header.Started;
    m_Run.Selection = std::move(header.Selection);
    m_Run.UndoOf = std::move(header.UndoOf);
    m_HasHeader = true;
    return true;
  }

  bool Before(TDecoder& d) {
    TJournalEntry entry;
    entry.Sequence = d.U64();
    entry.Before = d.State(m_LastPath);
    // A second Before with the same sequence is refused, as later records could not tell which
    // entry they belong to.
    if (!d.Complete() || m_Index.count(entry.Sequence) != 0) return false;
    // Taken before the entry is moved away below. The next Before's path is coded against this
    // one, so paths can only be decoded in file order.
    m_LastPath = entry.Before.Path;
    // The size before the push is the position the new entry will have.
    m_Index.emplace(entry.Sequence, m_Run.Entries.size());
    m_Run.Entries.push_back(std::move(entry));
    return true;
  }

  // The pointer is good only until the next entry is added, which may move the vector; each record
  // looks its entry up anew. Null when no Before had this sequence.
  TJournalEntry* EntryOf(uint64_t sequence) {
    auto it = m_Index.find(sequence);
    return it == m_Index.end() ? nullptr : &m_Run.Entries[it->second];
  }

  bool PhotoTags(TDecoder& d) {
    TJournalEntry* entry = EntryOf(d.U64());
    TJournalDateTag tags[3];
    for (TJournalDateTag& tag : tags) {
      tag.Type = d.U16();
      tag.Raw = d.Str();
    }
    // The tags are read into a local array first, so a bad record leaves the entry unchanged.
    if (!d.Complete() || !entry) return false;
    entry->PhotoChange = true;
    std::move(std::begin(tags), std::end(tags), entry->DateTags);
    return true;
  }

  bool Backup(TDecoder& d) {
    TJournalEntry* entry = EntryOf(d.U64());
    const std::string name = d.Str();
    // The name comes from the file, so it is checked before it becomes a path below the journal
    // folder.
    if (!d.Complete() || !entry || !IsPlainBackupName(name)) return false;
    entry->BackupFile = Join(m_Folder, name);
    return true;
  }

  bool After(TDecoder& d) {
    TJournalEntry* entry = EntryOf(d.U64());
    const bool failed = d.Bool();
    // The state holds only differences from Before, so without that entry it cannot be decoded at
    // all.
    if (!entry) return false;
    TJournalState after = d.StateChanges(entry->Before);
    // An item has one After; a second would also be counted twice below.
    if (!d.Complete() || entry->HasAfter) return false;
    entry->HasAfter = true;
    entry->Failed = failed;
    entry->After = std::move(after);
    ++(failed ? m_Run.Failed : m_Run.Modified);
    return true;
  }

  bool Close(TDecoder& d) {
    const bool cancelled = d.Bool();
    (void)d.U64();  // the writer's counts; the After records are what counts
    (void)d.U64();
    // A second closing record ends the parse as damaged.
    if (!d.Complete() || m_Run.Closed) return false;
    m_Run.Closed = true;
    m_Run.Cancelled = cancelled;
    return true;
  }

  const std::string& m_Folder;
  TJournalRun& m_Run;
  // From an entry's sequence to its position in the run's Entries; positions stay right when the
  // vector grows, pointers would not.
  std::unordered_map<uint64_t, size_t> m_Index;
  // The path of the last Before accepted. It starts empty, so the first one can share nothing and
  // has to be stored in full.
  std::string m_LastPath;
  bool m_HasHeader = false;
  enum class TChecksum { Unknown, Crc32c, Crc32 };
  // Set by the first frame that matches and then kept, so one parser serves one journal.
  TChecksum m_Checksum = TChecksum::Unknown;
};

bool ReadRun(const std::string& folder, const std::string& id, TJournalRun& run) {
  run = TJournalRun{};
  // Set before any check, so a run that cannot be read still says which one it is beside its
  // Problems.
  run.Id = id;
  run.File = Join(folder, journal::JournalFileName(id));
  // Nothing on the disk is touched for an id that fails this.
  if (!IsPlainId(id)) {
    run.Problems.push_back("not the name of a run journal: " + id);
    return false;
  }
  const platform::TPrivateCheck check = platform::CheckPrivateItem(run.File, false);
  if (check != platform::TPrivateCheck::Ok) {
    run.Problems.push_back(CheckProblem(check, "the journal", run.File));
    return false;
  }
  std::string data;
  if (const TOsResult r = platform::ReadPrivateFile(run.File, data); !r) {
    run.Problems.push_back("the journal cannot be read: " + run.File + ": " + r.Describe());
    return false;
  }
  if (!TJournalParser(folder, run).Parse(data)) {
    // Put in front of what the parser noted, such as a damaged first record, so that the main
    // reason is read first.
    run.Problems.insert(run.Problems.begin(), "not a run journal of this version, not read: " + run.File);
    return false;
  }
  // A journal without its closing record is either still being written or was cut short; this
  // tells the two apart.
  run.InUse = !run.Closed && platform::RecordFileInUse(run.File);
  return true;
}

// A closed journal by its header and its closing record alone (for a listing); false when it
// must be read whole (a run cut short has no closing record).
bool ReadEnds(const std::string& folder, const std::string& id, TJournalRun& run) {
  // A closing record takes at most 30 bytes: 8 of frame, its type, a flag and two numbers of up to
  // 10 each. A tail of 40 therefore holds it whole.
  constexpr size_t kHead = 64 << 10, kTail = 40;
  run = TJournalRun{};
  run.Id = id;
  run.File = Join(folder, journal::JournalFileName(id));
  std::string head, tail;
  uint64_t size = 0;
  // Small journals are left to ReadRun. Past this line the file is larger than kHead, so taking
  // kTail from its size cannot wrap.
  if (!IsPlainId(id) || !platform::ReadPrivateFileRange(run.File, 0, kHead, head, size) || size <= kHead)
    return false;
  if (!platform::ReadPrivateFileRange(run.File, size - kTail, kTail, tail, size)) return false;
  TJournalParser parser(folder, run);
  // In this order, as the header settles the checksum. On false the run may be partly filled;
  // ReadRun starts it afresh.
  return parser.ParseHeader(head) && parser.ParseClosing(tail);
}

bool FolderReadable(const std::string& folder, std::vector<std::string>& problems) {
  const platform::TPrivateCheck check = platform::CheckPrivateItem(folder, true);
  if (check == platform::TPrivateCheck::Ok) return true;
  // A missing folder only means that there are no journals yet, so it is not noted as a problem.
  if (check != platform::TPrivateCheck::Missing)
    problems.push_back(CheckProblem(check, "the journal folder", folder));
  return false;
}

}  // namespace

std::vector<TJournalRun> ListJournalRuns(const std::string& folder, std::vector<std::string>& problems) {
  problems.clear();
  std::vector<TJournalRun> runs;
  std::vector<std::string> names;
  if (!FolderReadable(folder, problems)) return runs;
  if (const TOsResult r = platform::ListPrivateFolder(folder, names); !r) {
    problems.push_back("the journal folder cannot be read: " + folder + ": " + r.Describe());
    return runs;
  }
  const std::string ext = journal::kExtension;
  for (const std::string& name : names) {
    // The name must be longer than the extension: "r1.journal" gives the id "r1", while ".journal"
    // alone has none and is passed over.
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
    TJournalRun run;
    const std::string id = name.substr(0, name.size() - ext.size());
    // The result is ignored on purpose: a journal that cannot be read is still listed, with its
    // Problems.
    if (!ReadEnds(folder, id, run)) (void)ReadRun(folder, id, run);
    // A listing needs only the run's own data, and the entries of a journal read whole would hold
    // much memory.
    run.Entries.clear();
    runs.push_back(std::move(run));
  }
  // Ids in descending order.
  std::sort(runs.begin(), runs.end(), [](const TJournalRun& a, const TJournalRun& b) { return a.Id > b.Id; });
  return runs;
}

std::vector<TJournalRun> ListJournalRuns(const std::string& folder) {
  std::vector<std::string> problems;
  return ListJournalRuns(folder, problems);
}

bool ReadJournalRun(const std::string& folder, const std::string& id, TJournalRun& run) {
  std::vector<std::string> problems;
  if (!FolderReadable(folder, problems)) {
    run = TJournalRun{};
    run.Id = id;
    run.Problems =
        problems.empty() ? std::vector<std::string>{"no run journal " + id + " in " + folder} : problems;
    return false;
  }
  return ReadRun(folder, id, run);
}

}  // namespace fennrow
