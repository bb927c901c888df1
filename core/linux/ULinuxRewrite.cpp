// The photo rewrite's own files and its two routes: a new file that takes the photo's name, and
// the journaled rewrite of the file itself.

#include "core/linux/ULinuxRewrite.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/UFaultPoints.h"

namespace fennrow {

bool IsRewriteLeftover(std::string_view name) {
  posix::TLeftoverName parsed;
  return posix::ParseLeftoverName(name, parsed);
}

namespace posix {

namespace {

constexpr std::string_view kMarker = ".fw-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kIntentKind = "intent";
constexpr size_t kRandomChars = 8;
// NAME_MAX less the longest addition ("." + ".fw-XXXXXXXX.tmp").
constexpr size_t kLongestPlainBase = 255 - 1 - kMarker.size() - kRandomChars - kSuffix.size();
constexpr size_t kHashedPrefix = 200;
constexpr size_t kHashDigits = 16;

uint64_t NameHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool Unhex(std::string_view hex, std::string& out) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool IsRandomPart(std::string_view part) {
  return part.size() == kRandomChars && std::all_of(part.begin(), part.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

// A name that can stand for a photo: one path component.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsHashedBase(std::string_view base) {
  if (base.size() <= kHashDigits + 1 || base[base.size() - kHashDigits - 1] != '~') return false;
  std::string ignored;
  return base.size() <= kHashedPrefix + 1 + kHashDigits &&
         Unhex(base.substr(base.size() - kHashDigits), ignored);
}

}  // namespace

std::string TEntryRef::PathOf(const std::string& name) const {
  return FolderPath == "/" ? "/" + name : FolderPath + "/" + name;
}

TOsResult OpenEntryRef(const std::string& path, TEntryRef& ref) {
  ref.FolderPath = ParentFolder(path);
  ref.Name = LastComponent(path);
  ref.Folder = TFd(::open(ref.FolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!ref.Folder.Valid()) return LastError("open");
  return TOsResult::Success();
}

bool NameIs(const TEntryRef& at, const std::string& name, const struct stat& st) {
  struct stat now {};
  return ::fstatat(at.Folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// ---- Names ----------------------------------------------------------------------------------

std::string RewriteBase(std::string_view photo) {
  if (photo.size() <= kLongestPlainBase) return std::string(photo);
  // Cut at a UTF-8 boundary (NTFS refuses broken UTF-8); the hash keeps two long names that share
  // the prefix apart.
  size_t cut = kHashedPrefix;
  while (cut > 0 && (static_cast<unsigned char>(photo[cut]) & 0xC0) == 0x80) --cut;
  char hash[kHashDigits + 1];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(photo)));
  return std::string(photo.substr(0, cut)) + "~" + hash;
}

std::string IntentName(std::string_view photo) {
  return "." + RewriteBase(photo) + std::string(kMarker) + std::string(kIntentKind) + std::string(kSuffix);
}

std::string RandomLeftoverName(std::string_view photo) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char random[kRandomChars] = {};
  if (!platform::RandomBytes(random, sizeof random)) {
    for (auto& b : random) b = static_cast<unsigned char>(::getpid() + (&b - random));
  }
  std::string part;
  for (unsigned char b : random) part += kDigits[b % 36];
  return "." + RewriteBase(photo) + std::string(kMarker) + part + std::string(kSuffix);
}

bool ParseLeftoverName(std::string_view name, TLeftoverName& parsed) {
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kSuffix)) return false;
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string_view::npos || marker < 2) return false;
  const size_t partStart = marker + kMarker.size();
  if (partStart > name.size() - kSuffix.size()) return false;
  const std::string_view part = name.substr(partStart, name.size() - kSuffix.size() - partStart);
  if (part != kIntentKind && !IsRandomPart(part)) return false;
  parsed.Base = std::string(name.substr(1, marker - 1));
  parsed.IsIntent = part == kIntentKind;
  return true;
}

bool PhotoNameOfBase(const std::string& base, std::string& photo) {
  if (IsHashedBase(base) || !IsPlainName(base)) return false;
  photo = base;
  return true;
}

// ---- The intent record ----------------------------------------------------------------------
// Text lines; names hex-encoded, since a file name may hold any byte but "/" and NUL.

namespace {
constexpr std::string_view kIntentMagic = "fennrow photo rewrite 1\n";
constexpr std::string_view kIntentEnd = "end\n";
}  // namespace

std::string FormatIntent(const TIntentRecord& r) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "identity %llu %llu\nsizes %llu %llu\ntimes %lld %u %lld %u\n",
                static_cast<unsigned long long>(r.Device), static_cast<unsigned long long>(r.Inode),
                static_cast<unsigned long long>(r.OldSize), static_cast<unsigned long long>(r.NewSize),
                static_cast<long long>(r.Accessed.Seconds), r.Accessed.Nanoseconds,
                static_cast<long long>(r.Modified.Seconds), r.Modified.Nanoseconds);
  return std::string(kIntentMagic) + "photo " + Hex(r.Photo) + "\nold " + Hex(r.Old) + "\nnew " + Hex(r.New) +
         "\n" + numbers + std::string(kIntentEnd);
}

TIntentText ParseIntent(std::string_view text, TIntentRecord& r) {
  // A record is written in one piece and flushed before the photo is touched: a shorter one was
  // cut short while it was written.
  if (text.size() < kIntentMagic.size()) {
    return kIntentMagic.starts_with(text) ? TIntentText::Unfinished : TIntentText::Foreign;
  }
  if (!text.starts_with(kIntentMagic)) return TIntentText::Foreign;
  if (!text.ends_with(kIntentEnd)) return TIntentText::Unfinished;
  std::string body(text.substr(kIntentMagic.size(), text.size() - kIntentMagic.size() - kIntentEnd.size()));
  char photo[1100], old[1100], fresh[1100];
  unsigned long long device = 0, inode = 0, oldSize = 0, newSize = 0;
  long long aSec = 0, mSec = 0;
  unsigned aNsec = 0, mNsec = 0;
  int used = 0;
  const int fields = std::sscanf(
      body.c_str(),
      "photo %1099[0-9a-f]\nold %1099[0-9a-f]\nnew %1099[0-9a-f]\nidentity %llu %llu\n"
      "sizes %llu %llu\ntimes %lld %u %lld %u\n%n",
      photo, old, fresh, &device, &inode, &oldSize, &newSize, &aSec, &aNsec, &mSec, &mNsec, &used);
  if (fields != 11 || static_cast<size_t>(used) != body.size() || !Unhex(photo, r.Photo) ||
      !Unhex(old, r.Old) || !Unhex(fresh, r.New) || !IsPlainName(r.Photo) || !IsPlainName(r.Old) ||
      !IsPlainName(r.New) || aNsec > 999'999'999u || mNsec > 999'999'999u) {
    return TIntentText::Foreign;
  }
  r.Device = device;
  r.Inode = inode;
  r.OldSize = oldSize;
  r.NewSize = newSize;
  r.Accessed = {aSec, aNsec};
  r.Modified = {mSec, mNsec};
  return TIntentText::Complete;
}

// The record of a patch in place: the same text form, one line per span.

namespace {
constexpr std::string_view kPatchMagic = "fennrow photo patch 1\n";

// Splits off the first line (without its LF); false when there is none.
bool NextLine(std::string_view& text, std::string_view& line) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

bool ParseSpan(std::string_view line, TPatchSpan& span) {
  if (!line.starts_with("span ")) return false;
  line.remove_prefix(5);
  const size_t first = line.find(' '), second = line.find(' ', first + 1);
  if (first == 0 || first == std::string_view::npos || second == std::string_view::npos) return false;
  const auto [end, error] = std::from_chars(line.data(), line.data() + first, span.Offset);
  return error == std::errc() && end == line.data() + first &&
         Unhex(line.substr(first + 1, second - first - 1), span.Old) &&
         Unhex(line.substr(second + 1), span.New) && !span.Old.empty() && span.Old.size() == span.New.size();
}

// Spans in file order, inside the file, within the limits a writer keeps to.
bool SpansFit(const TPatchRecord& r) {
  if (r.Spans.empty() || r.Spans.size() > kPatchSpanLimit) return false;
  uint64_t end = 0, bytes = 0;
  for (const TPatchSpan& span : r.Spans) {
    bytes += span.Old.size();
    if (span.Offset < end || span.Offset > r.Size || span.Old.size() > r.Size - span.Offset) return false;
    end = span.Offset + span.Old.size();
  }
  return bytes <= kPatchByteLimit;
}
}  // namespace

std::string FormatPatchIntent(const TPatchRecord& r) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "identity %llu %llu\nsize %llu\ntimes %lld %u %lld %u\n",
                static_cast<unsigned long long>(r.Device), static_cast<unsigned long long>(r.Inode),
                static_cast<unsigned long long>(r.Size), static_cast<long long>(r.Accessed.Seconds),
                r.Accessed.Nanoseconds, static_cast<long long>(r.Modified.Seconds), r.Modified.Nanoseconds);
  std::string text = std::string(kPatchMagic) + "photo " + Hex(r.Photo) + "\n" + numbers;
  for (const TPatchSpan& span : r.Spans) {
    text += "span " + std::to_string(span.Offset) + " " + Hex(span.Old) + " " + Hex(span.New) + "\n";
  }
  return text + std::string(kIntentEnd);
}

TIntentText ParsePatchIntent(std::string_view text, TPatchRecord& r) {
  if (text.size() < kPatchMagic.size()) {
    return kPatchMagic.starts_with(text) ? TIntentText::Unfinished : TIntentText::Foreign;
  }
  if (!text.starts_with(kPatchMagic)) return TIntentText::Foreign;
  if (!text.ends_with(kIntentEnd)) return TIntentText::Unfinished;
  text.remove_prefix(kPatchMagic.size());
  std::string_view photo, identity, size, times, line;
  if (!NextLine(text, photo) || !NextLine(text, identity) || !NextLine(text, size) ||
      !NextLine(text, times)) {
    return TIntentText::Foreign;
  }
  const std::string numbers =
      std::string(identity) + "\n" + std::string(size) + "\n" + std::string(times) + "\n";
  unsigned long long device = 0, inode = 0, bytes = 0;
  long long aSec = 0, mSec = 0;
  unsigned aNsec = 0, mNsec = 0;
  int used = 0;
  if (!photo.starts_with("photo ") || !Unhex(photo.substr(6), r.Photo) || !IsPlainName(r.Photo) ||
      std::sscanf(numbers.c_str(), "identity %llu %llu\nsize %llu\ntimes %lld %u %lld %u\n%n", &device,
                  &inode, &bytes, &aSec, &aNsec, &mSec, &mNsec, &used) != 7 ||
      static_cast<size_t>(used) != numbers.size() || aNsec > 999'999'999u || mNsec > 999'999'999u) {
    return TIntentText::Foreign;
  }
  r.Spans.clear();
  while (NextLine(text, line) && line != "end") {
    if (r.Spans.size() == kPatchSpanLimit || !ParseSpan(line, r.Spans.emplace_back()))
      return TIntentText::Foreign;
  }
  r.Device = device;
  r.Inode = inode;
  r.Size = bytes;
  r.Accessed = {aSec, aNsec};
  r.Modified = {mSec, mNsec};
  if (!text.empty() || !SpansFit(r)) return TIntentText::Foreign;
  return TIntentText::Complete;
}

// ---- Leftover files -------------------------------------------------------------------------

bool LockLeftover(int fd) {
  // A volume without locks cannot tell a running writer's files from leftovers: they are kept.
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

TOsResult CreateLeftover(const TEntryRef& at, const std::string& name, TFd& fd) {
  fd = TFd(::openat(at.Folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return LastError("openat");
  struct stat st {};
  // A recovery that opened the new file before it was locked removes it; it must then not be used.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    fd = TFd();
    return TOsResult::Failure(oserr::SharingViolation, EWOULDBLOCK, "flock");
  }
  if (::fstat(fd.Get(), &st) != 0) return LastError("fstat");
  if (!NameIs(at, name, st)) {
    fd = TFd();
    return TOsResult::Failure(oserr::SharingViolation, ENOENT, "openat");
  }
  return TOsResult::Success();
}

TOsResult CreateRandomLeftover(const TEntryRef& at, std::string& name, TFd& fd) {
  TOsResult r;
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = RandomLeftoverName(at.Name);
    r = CreateLeftover(at, name, fd);
    if (r || r.NativeCode != EEXIST) break;
  }
  return r;
}

// ---- Copies ---------------------------------------------------------------------------------

bool CopyRange(int from, uint64_t offset, uint64_t count, int to) {
  // Inside the kernel where the file systems allow it (a clone of the extents on some), else
  // through a buffer.
  auto in = static_cast<loff_t>(offset);
  while (count > 0) {
    ssize_t n = ::copy_file_range(from, &in, to, nullptr,
                                  static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    count -= static_cast<uint64_t>(n);
  }
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(count, 1u << 16)), '\0');
  while (count > 0) {
    size_t got = 0, want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    while (got < want) {
      ssize_t n =
          ::pread(from, buffer.data() + got, want - got, static_cast<off_t>(in) + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == 0) {
      errno = EIO;  // shrank meanwhile
      return false;
    }
    if (!WriteAll(to, buffer.data(), got)) return false;
    in += static_cast<loff_t>(got);
    count -= got;
  }
  return true;
}

bool Overwrite(int from, uint64_t size, int to) {
  return ::lseek(to, 0, SEEK_SET) == 0 && CopyRange(from, 0, size, to) &&
         ::ftruncate(to, static_cast<off_t>(size)) == 0 && ::fsync(to) == 0;
}

bool WriteSpliced(int from, uint64_t size, const TSplice& s, int to) {
  if (!CopyRange(from, 0, s.Offset, to) || !WriteAll(to, s.Data.data(), s.Data.size()) ||
      !CopyRange(from, s.Offset + s.Removed, size - s.Offset - s.Removed, to)) {
    return false;
  }
  struct stat st {};
  if (::fstat(from, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) != size) {
    errno = EIO;
    return false;
  }
  return true;
}

// ---- The new file that takes the name -------------------------------------------------------

namespace {

TOsResult Gone(const char* operation) {
  return TOsResult::Failure(oserr::FileNotFound, ENOENT, operation);
}

// A FUSE volume keeps a file that is open when its last name goes under a hidden name instead, so
// its link count does not drop.
bool HidesReplacedFiles(int fd) {
  struct statfs sf {};
  return ::fstatfs(fd, &sf) == 0 && static_cast<unsigned long>(sf.f_type) == FUSE_SUPER_MAGIC;
}

// Volumes without an exchanging rename (FUSE ones among them): the names are checked before (the
// temporary one must still hold the new file `fresh`), and the old file's links after.
TOsResult ReplaceByCheckedRename(const TEntryRef& at, const std::string& temp, const struct stat& fresh,
                                 int fd, const struct stat& st) {
  const int folder = at.Folder.Get();
  struct stat now {};
  if (!NameIs(at, temp, fresh)) {
    ::unlinkat(folder, temp.c_str(), 0);
    return TOsResult::Failure(oserr::ItemChanged, ESTALE, "renameat");
  }
  if (::fstat(fd, &now) != 0 || now.st_nlink != 1 || !NameIs(at, at.Name, st)) {
    ::unlinkat(folder, temp.c_str(), 0);
    return Gone("renameat");
  }
  if (::renameat(folder, temp.c_str(), folder, at.Name.c_str()) != 0) {
    TOsResult r = LastError("renameat");
    ::unlinkat(folder, temp.c_str(), 0);
    return r;
  }
  // The old file lost its only name to the new one; a link left means it had moved away just
  // before, and the new file must not stand in for it. Another file than the new one at the name
  // came in after the check: the write is not reported done.
  if (::fstat(fd, &now) == 0 && (now.st_nlink == 0 || HidesReplacedFiles(fd)) && NameIs(at, at.Name, fresh)) {
    if (now.st_nlink != 0) NoteHiddenName(folder, at.Name, st.st_ino);
    return TOsResult::Success();
  }
  if (NameIs(at, at.Name, fresh)) ::unlinkat(folder, at.Name.c_str(), 0);
  return Gone("renameat");
}

}  // namespace

TOsResult ReplaceByRename(const TEntryRef& at, const std::string& temp, TFd& tempFd, int fd,
                          const struct stat& st) {
  const int folder = at.Folder.Get();
  auto closeTemp = [&] { (void)tempFd.Close(); };
  struct stat fresh {};
  if (::fstat(tempFd.Get(), &fresh) != 0) {
    TOsResult r = LastError("fstat");
    ::unlinkat(folder, temp.c_str(), 0);
    closeTemp();
    return r;
  }
  if (::renameat2(folder, temp.c_str(), folder, at.Name.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      TOsResult r = ReplaceByCheckedRename(at, temp, fresh, fd, st);
      closeTemp();
      return r;
    }
    ::unlinkat(folder, temp.c_str(), 0);
    closeTemp();
    return error == ENOENT ? Gone("renameat2") : ErrnoResult("renameat2", error);
  }
  PassFaultPoint(TFaultPoint::NameExchanged);
  // The temporary name now holds what had the photo's name: the old file, unless another one had
  // taken the name; and the photo's name what the temporary one held: the new file, unless another
  // one had been put in its place in a folder others may write. Either way both names get back
  // what they had.
  const bool oldAtTemp = NameIs(at, temp, st);
  if (oldAtTemp && NameIs(at, at.Name, fresh)) {
    ::unlinkat(folder, temp.c_str(), 0);
    closeTemp();
    return TOsResult::Success();
  }
  if (::renameat2(folder, temp.c_str(), folder, at.Name.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlinkat(folder, temp.c_str(), 0);
  } else if (errno == ENOENT && oldAtTemp) {
    // The photo's name was deleted or moved away just after it went to the new file: that was done
    // to the photo, and the old file, out of sight under the temporary name, must not outlive it.
    ::unlinkat(folder, temp.c_str(), 0);
    closeTemp();
    return Gone("renameat2");
  }
  closeTemp();
  return TOsResult::Failure(oserr::ItemChanged, ESTALE, "renameat2");
}

// ---- The journaled rewrite in place ---------------------------------------------------------

namespace {

// The files of one rewrite in place, removed on every way out unless the photo may need them.
class TJournal {
 public:
  explicit TJournal(const TEntryRef& at) : m_At(at) {}
  ~TJournal() {
    if (m_Keep) return;
    Remove();
    PutBackFolderTime();
  }
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  TOsResult Reserve() {
    m_IntentName = IntentName(m_At.Name);
    TOsResult r = CreateLeftover(m_At, m_IntentName, m_Intent);
    if (r || r.NativeCode != EEXIST) return Created(r, m_HasIntent);
    // A rewrite of this photo that was cut short: repaired first when that leaves the photo as it
    // was read; anything else (restored, still running, kept) means the read is not to be trusted.
    std::vector<TRecoveredRewrite> found;
    if (!RecoverIntent(m_At, m_IntentName, found) || std::any_of(found.begin(), found.end(), [](auto& f) {
          return f.Outcome != TRecoveryOutcome::Cleaned;
        })) {
      return TOsResult::Failure(oserr::SharingViolation, EEXIST, "openat");
    }
    return Created(CreateLeftover(m_At, m_IntentName, m_Intent), m_HasIntent);
  }
  TOsResult CreateFiles() {
    TOsResult r = Created(CreateRandomLeftover(m_At, m_NewName, m_New), m_HasNew);
    if (r) r = Created(CreateRandomLeftover(m_At, m_OldName, m_Old), m_HasOld);
    return r;
  }
  // Flushes the record, and the folder that holds all three names.
  TOsResult Commit(TIntentRecord record) {
    record.Old = m_OldName;
    record.New = m_NewName;
    return CommitText(FormatIntent(record));
  }
  TOsResult CommitText(const std::string& text) {
    if (!WriteAll(m_Intent.Get(), text.data(), text.size())) return LastError("write");
    if (FaultPointFails(TFaultPoint::PatchRecordFlush)) return ErrnoResult("fsync", EIO);
    if (::fsync(m_Intent.Get()) != 0) return LastError("fsync");
    if (!SyncFolder(m_At.FolderPath)) return LastError("fsync");
    return TOsResult::Success();
  }
  // The photo is complete again (old or new): the record goes first, durably, so that the backup
  // is never missing while a record names it. A record that names no other file may become durable
  // with the run's other renames, at its end (`deferred`): until then a power loss can only take
  // the patch back.
  void Finish(bool deferred = false) {
    if (m_HasIntent && ::unlinkat(m_At.Folder.Get(), m_IntentName.c_str(), 0) == 0) {
      m_HasIntent = false;
      if (deferred) {
        DeferFolderSync(m_At.FolderPath);
      } else {
        (void)SyncFolder(m_At.FolderPath);
      }
    }
    if (!m_HasIntent) Remove();
    PutBackFolderTime();
  }
  // A patch keeps its folder's modified time, which the record's coming and going would change
  // (a folder of another owner keeps the new one).
  void KeepFolderTime() { m_FolderTimeKept = ::fstat(m_At.Folder.Get(), &m_Folder) == 0; }
  // The photo may be torn: everything stays for the recovery.
  void Keep() { m_Keep = true; }

  int New() const { return m_New.Get(); }
  int Old() const { return m_Old.Get(); }

 private:
  static TOsResult Created(TOsResult r, bool& flag) {
    flag = r.Ok();
    return r;
  }
  void PutBackFolderTime() {
    if (m_HasIntent || m_Intent.Get() < 0) return;
    // A FUSE volume keeps a removed file that is still open under a hidden name until it is
    // closed, and removes that name once the close reaches it, which changes the folder: that is
    // waited for, so that nothing changes the folder after the patch.
    std::vector<ino_t> hidden;
    for (TFd* fd : {&m_Intent, &m_New, &m_Old}) {
      struct stat st {};
      if (m_FolderTimeKept && fd->Valid() && ::fstat(fd->Get(), &st) == 0 && st.st_nlink != 0)
        hidden.push_back(st.st_ino);
      (void)fd->Close();
    }
    // Only a folder this patch changed: another writer's record may have stopped it.
    if (!m_FolderTimeKept) return;
    m_FolderTimeKept = false;
    (void)WaitForHiddenNames(m_At.Folder.Get(), hidden, std::chrono::seconds(2));
    const struct timespec times[2] = {{0, UTIME_OMIT}, m_Folder.st_mtim};
    (void)::utimensat(m_At.Folder.Get(), ".", times, 0);
  }
  void Remove() {
    const int folder = m_At.Folder.Get();
    if (m_HasIntent && ::unlinkat(folder, m_IntentName.c_str(), 0) == 0) m_HasIntent = false;
    if (m_HasIntent) return;  // a record that names missing files would be worse than leftovers
    if (m_HasOld) ::unlinkat(folder, m_OldName.c_str(), 0);
    if (m_HasNew) ::unlinkat(folder, m_NewName.c_str(), 0);
    m_HasOld = m_HasNew = false;
  }

  const TEntryRef& m_At;
  std::string m_IntentName, m_NewName, m_OldName;
  TFd m_Intent, m_New, m_Old;
  bool m_HasIntent = false, m_HasNew = false, m_HasOld = false, m_Keep = false;
  struct stat m_Folder {};
  bool m_FolderTimeKept = false;
};

TFileTime TimeOf(const struct timespec& t) {
  return {static_cast<int64_t>(t.tv_sec), static_cast<uint32_t>(t.tv_nsec)};
}

}  // namespace

TOsResult RewriteJournaled(const TEntryRef& at, int fd, const struct stat& st, const TSplice& splice) {
  const auto size = static_cast<uint64_t>(st.st_size);
  const uint64_t newSize = size - splice.Removed + splice.Data.size();
  TJournal journal(at);
  TOsResult r = journal.Reserve();
  if (r) r = journal.CreateFiles();
  if (!r) return r;
  if (!WriteSpliced(fd, size, splice, journal.New()) || ::fsync(journal.New()) != 0)
    return LastError("write");
  struct stat backup {};
  if (!CopyRange(fd, 0, size, journal.Old()) || ::fsync(journal.Old()) != 0) return LastError("write");
  if (::fstat(journal.Old(), &backup) != 0 || static_cast<uint64_t>(backup.st_size) != size) {
    return TOsResult::Failure(oserr::ReadFault, EIO, "read");  // changed meanwhile
  }
  r = journal.Commit({at.Name,
                      {},
                      {},
                      static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      size,
                      newSize,
                      TimeOf(st.st_atim),
                      TimeOf(st.st_mtim)});
  if (!r) return r;
  if (!NameIs(at, at.Name, st)) return Gone("fstatat");

  TOsResult failure;
  if (!Overwrite(journal.New(), newSize, fd)) {
    failure = LastError("write");
  } else if (!NameIs(at, at.Name, st)) {
    failure = Gone("fstatat");  // deleted or renamed meanwhile: the change is taken back
  } else {
    journal.Finish();
    return TOsResult::Success();
  }
  if (Overwrite(journal.Old(), size, fd)) {
    journal.Finish();
  } else {
    journal.Keep();
  }
  return failure;
}

// ---- The journaled patch in place -----------------------------------------------------------

namespace {

TOsResult WriteAt(int fd, uint64_t offset, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? LastError("pwrite") : TOsResult::Failure(oserr::WriteFault, 0, "pwrite");
    done += static_cast<size_t>(n);
  }
  return TOsResult::Success();
}

// Writes each span's new bytes; `begun` receives how many spans may have been touched.
TOsResult WriteSpans(int fd, const std::vector<TPatchSpan>& spans, size_t& begun) {
  for (begun = 0; begun < spans.size();) {
    const TPatchSpan& span = spans[begun++];
    if (FaultPointFails(TFaultPoint::PatchSpanWrite)) {
      // As a write that stops part-way through the span.
      (void)WriteAt(fd, span.Offset, std::string_view(span.New).substr(0, span.New.size() / 2));
      return ErrnoResult("pwrite", EIO);
    }
    TOsResult r = WriteAt(fd, span.Offset, span.New);
    if (!r) return r;
  }
  if (::fdatasync(fd) != 0) return LastError("fdatasync");
  return TOsResult::Success();
}

bool PutBackSpans(int fd, const std::vector<TPatchSpan>& spans, size_t begun) {
  for (size_t i = 0; i < begun; ++i) {
    if (!WriteAt(fd, spans[i].Offset, spans[i].Old)) return false;
  }
  return ::fdatasync(fd) == 0;
}

}  // namespace

TOsResult PatchJournaled(const TEntryRef& at, int fd, const struct stat& st,
                         const std::vector<TPatchSpan>& spans) {
  TJournal journal(at);
  journal.KeepFolderTime();
  TOsResult r = journal.Reserve();
  if (!r) return r;
  r = journal.CommitText(
      FormatPatchIntent({at.Name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<uint64_t>(st.st_size), TimeOf(st.st_atim), TimeOf(st.st_mtim), spans}));
  if (!r) return r;
  if (!NameIs(at, at.Name, st)) return Gone("fstatat");

  size_t begun = 0;
  TOsResult written = WriteSpans(fd, spans, begun);
  if (written && NameIs(at, at.Name, st)) {
    journal.Finish(true);
    return written;
  }
  if (written) written = Gone("fstatat");  // deleted or renamed meanwhile: the change is taken back
  if (PutBackSpans(fd, spans, begun)) {
    journal.Finish();
  } else {
    journal.Keep();  // the recovery takes it back from the record
  }
  return written;
}

}  // namespace posix
}  // namespace fennrow
