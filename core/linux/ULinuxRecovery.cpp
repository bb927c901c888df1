// Repairs what a photo write that was cut short left beside the photo: a torn photo gets its old
// contents back from the backup its intent record names, a part-patched one its old bytes from
// its patch record; the leftovers of an intact photo go.
//
// Trees may be shared with other users, so nothing found is taken on trust: files are opened
// without following links and without blocking on special files, a record acts only on the very
// file it names (device and inode) and only when its writer could have written the photo anyway,
// and a leftover whose writer still runs (it holds the file's lock) is left alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/linux/ULinuxFileSystem.h"
#include "core/linux/ULinuxHandles.h"
#include "core/linux/ULinuxRewrite.h"
#include "core/linux/ULinuxXattr.h"

namespace fennrow::posix {

namespace {

constexpr size_t kIntentLimit = 64 * 1024;

TFd OpenFound(const TEntryRef& at, const std::string& name, int flags, struct stat& st) {
  TFd fd(::openat(at.Folder.Get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Valid() && ::fstat(fd.Get(), &st) != 0) fd = TFd();
  return fd;
}

bool Exists(const TEntryRef& at, const std::string& name) {
  struct stat st {};
  return ::fstatat(at.Folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ErrorText(int error) {
  return ErrnoResult("open", error).Describe();
}

bool ReadSmall(int fd, std::string& text) {
  text.assign(kIntentLimit + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return got <= kIntentLimit;
}

bool SameContents(int a, int b, uint64_t size) {
  constexpr size_t kChunk = 256 * 1024;
  std::string x(kChunk, '\0'), y(kChunk, '\0');
  for (uint64_t at = 0; at < size; at += kChunk) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
    if (::pread(a, x.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want) ||
        ::pread(b, y.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want) ||
        std::memcmp(x.data(), y.data(), want) != 0) {
      return false;
    }
  }
  return true;
}

// ntfs-3g keeps times set with futimens after a created time was set through its field in memory
// only (a remount brings the old ones back): on NTFS they go through the volume's times field.
bool PutTimesBack(int fd, const TFileTime& accessed, const TFileTime& modified) {
  if (WriteNtfsTimes(TXattrItem::Opened(fd, true), nullptr, &accessed, &modified)) return true;
  if (errno != ENODATA && errno != ENOTSUP) return false;
  const struct timespec times[2] = {
      {static_cast<time_t>(accessed.Seconds), static_cast<long>(accessed.Nanoseconds)},
      {static_cast<time_t>(modified.Seconds), static_cast<long>(modified.Nanoseconds)}};
  return ::futimens(fd, times) == 0;
}

// One file the record names, when it is the rewrite's own: a regular file of the record's owner
// with the size the record gives.
struct TNamedFile {
  TFd Fd;
  bool Usable = false;
};

// The photo opened again, for writing, through the same folder: only while its name still leads
// to the file that was checked (`checked`), which a read-only look was enough for until now.
TFd OpenToRepair(const TEntryRef& at, const std::string& name, const struct stat& checked, bool& moved) {
  struct stat st {};
  TFd fd = OpenFound(at, name, O_RDWR, st);
  moved = fd.Valid() && (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino);
  if (moved) fd = TFd();
  return fd;
}

TNamedFile OpenNamed(const TEntryRef& at, const std::string& name, uint64_t size, const struct stat& record) {
  TNamedFile file;
  struct stat st {};
  file.Fd = OpenFound(at, name, O_RDONLY, st);
  file.Usable = file.Fd.Valid() && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == record.st_uid &&
                static_cast<uint64_t>(st.st_size) == size;
  return file;
}

// Whether a record written by `writer` may put contents into the photo: the recovering user's own
// records, and those of a user who could have written the photo anyway (its owner, anyone for a
// world-writable photo). Other users' records could aim at files their owner cannot change.
bool MayRewrite(uid_t writer, const struct stat& photo) {
  return writer == ::geteuid() || writer == photo.st_uid || (photo.st_mode & S_IWOTH) != 0;
}

class TIntentRecovery {
 public:
  TIntentRecovery(const TEntryRef& at, const std::string& intent, std::vector<TRecoveredRewrite>& found)
      : m_At(at), m_Intent(intent), m_Found(found) {}

  void Run() {
    struct stat st {};
    TFd fd = OpenFound(m_At, m_Intent, O_RDONLY, st);
    if (!fd.Valid()) {
      if (errno != ENOENT)
        Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Kept, "cannot be read: " + ErrorText(errno));
      return;
    }
    if (!S_ISREG(st.st_mode))
      return Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Kept, "not a rewrite record");
    if (!LockLeftover(fd.Get())) {
      return Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Busy,
                    "a photo write that is still running owns it");
    }
    if (!NameIs(m_At, m_Intent, st)) return;  // another recovery was quicker
    std::string text;
    if (!ReadSmall(fd.Get(), text))
      return Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Kept, "not a rewrite record");
    TIntentText kind = ParseIntent(text, m_Record);
    const bool patch =
        kind == TIntentText::Foreign && (kind = ParsePatchIntent(text, m_Patch)) != TIntentText::Foreign;
    switch (kind) {
      case TIntentText::Foreign:
        return Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Kept, "not a rewrite record");
      case TIntentText::Unfinished:
        // Cut short while it was written: the photo was never touched, the record names nothing.
        if (::unlinkat(m_At.Folder.Get(), m_Intent.c_str(), 0) != 0) {
          return Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Kept,
                        "cannot be removed: " + ErrorText(errno));
        }
        return Report(m_At.PathOf(m_Intent), TRecoveryOutcome::Cleaned,
                      "an unfinished record of a photo write, removed");
      case TIntentText::Complete:
        return patch ? RecoverPatch(st) : RecoverPhoto(st);
    }
  }

 private:
  void Report(const std::string& path, TRecoveryOutcome outcome, std::string detail) {
    m_Found.push_back({path, outcome, std::move(detail)});
  }

  void RecoverPhoto(const struct stat& record) {
    const std::string path = m_At.PathOf(m_Record.Photo);
    const std::string kept = "; its old contents are kept in " + m_Record.Old;
    struct stat st {};
    TFd photo = OpenFound(m_At, m_Record.Photo, O_RDONLY, st);
    if (!photo.Valid()) {
      const int error = errno;
      return Report(
          path, TRecoveryOutcome::Kept,
          (error == ENOENT ? std::string("the photo is gone") : "cannot be opened: " + ErrorText(error)) +
              kept);
    }
    if (!S_ISREG(st.st_mode) || st.st_dev != m_Record.Device || st.st_ino != m_Record.Inode) {
      return Report(path, TRecoveryOutcome::Kept, "another file has the photo's name now" + kept);
    }
    if (!MayRewrite(record.st_uid, st)) {
      return Report(path, TRecoveryOutcome::Kept, "the rewrite record belongs to another user" + kept);
    }
    TNamedFile old = OpenNamed(m_At, m_Record.Old, m_Record.OldSize, record);
    TNamedFile fresh = OpenNamed(m_At, m_Record.New, m_Record.NewSize, record);
    const auto size = static_cast<uint64_t>(st.st_size);
    if ((old.Usable && size == m_Record.OldSize && SameContents(photo.Get(), old.Fd.Get(), size)) ||
        (fresh.Usable && size == m_Record.NewSize && SameContents(photo.Get(), fresh.Fd.Get(), size))) {
      return Finish(path, TRecoveryOutcome::Cleaned,
                    "intact; the leftovers of an interrupted rewrite are removed");
    }
    if (!old.Usable) {
      return Report(
          path, TRecoveryOutcome::Kept,
          "torn by an interrupted rewrite, and its backup " + m_Record.Old + " is missing or damaged");
    }
    bool moved = false;
    TFd writable = OpenToRepair(m_At, m_Record.Photo, st, moved);
    if (moved) return Report(path, TRecoveryOutcome::Kept, "another file has the photo's name now" + kept);
    if (!writable.Valid()) {
      return Report(path, TRecoveryOutcome::Kept,
                    "torn; it cannot be opened for writing: " + ErrorText(errno) + kept);
    }
    if (!Overwrite(old.Fd.Get(), m_Record.OldSize, writable.Get())) {
      return Report(path, TRecoveryOutcome::Kept,
                    "torn; restoring its backup failed: " + ErrorText(errno) + kept);
    }
    std::string detail = "torn by an interrupted rewrite; restored from its backup";
    if (!PutTimesBack(writable.Get(), m_Record.Accessed, m_Record.Modified))
      detail += " (its times could not be put back: " + ErrorText(errno) + ")";
    Finish(path, TRecoveryOutcome::Restored, std::move(detail));
  }

  // The record goes first, durably: a record whose backup is gone could not repair anything.
  void Finish(const std::string& path, TRecoveryOutcome outcome, std::string detail) {
    const int folder = m_At.Folder.Get();
    if (::unlinkat(folder, m_Intent.c_str(), 0) != 0) {
      return Report(path, TRecoveryOutcome::Kept, "its record cannot be removed: " + ErrorText(errno));
    }
    (void)SyncFolder(m_At.FolderPath);
    for (const std::string& name : {m_Record.Old, m_Record.New}) {
      if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
    }
    Report(path, outcome, std::move(detail));
  }

  // A patch in place that was cut short: the photo holds at its spans the old bytes, the new ones,
  // a mix of the two, or, changed since, something else. A photo that is not wholly old gets its
  // old bytes and times back: the record outlived the patch, so the run never reported the change
  // as made, and a run that changes dates by an offset, started again, must find the old date.
  void RecoverPatch(const struct stat& record) {
    const std::string path = m_At.PathOf(m_Patch.Photo);
    struct stat st {};
    TFd photo = OpenFound(m_At, m_Patch.Photo, O_RDONLY, st);
    if (!photo.Valid() && errno != ENOENT) {
      return Report(path, TRecoveryOutcome::Kept, "cannot be opened: " + ErrorText(errno));
    }
    // The record can do nothing any more; it must not stop the next write of the name.
    if (!photo.Valid())
      return Finish(path, TRecoveryOutcome::Cleaned, "gone; the record of its interrupted patch is removed");
    if (!S_ISREG(st.st_mode) || st.st_dev != m_Patch.Device || st.st_ino != m_Patch.Inode) {
      return Finish(path, TRecoveryOutcome::Cleaned,
                    "another file has the photo's name now; the record of its interrupted patch is removed");
    }
    if (!MayRewrite(record.st_uid, st)) {
      return Report(path, TRecoveryOutcome::Kept, "the patch record belongs to another user");
    }
    switch (PatchState(photo.Get(), st)) {
      case TPatchState::Old:
        return Finish(path, TRecoveryOutcome::Cleaned,
                      "intact; the record of an interrupted patch is removed" + PutBackTimes(photo.Get()));
      case TPatchState::Touched:
        return PutBackPatch(path, st);
      case TPatchState::Other:
        return Report(path, TRecoveryOutcome::Kept,
                      "changed since an interrupted patch: left as it is, and so is the record " + m_Intent);
      case TPatchState::Unreadable:
        return Report(path, TRecoveryOutcome::Kept, "cannot be read: " + ErrorText(errno));
    }
  }

  void PutBackPatch(const std::string& path, const struct stat& checked) {
    const std::string what = "patched part-way by an interrupted run; ";
    bool moved = false;
    TFd photo = OpenToRepair(m_At, m_Patch.Photo, checked, moved);
    if (moved) {
      return Report(path, TRecoveryOutcome::Kept,
                    what + "another file has the photo's name now, and the record " + m_Intent + " stays");
    }
    if (!photo.Valid()) {
      return Report(path, TRecoveryOutcome::Kept,
                    what + "it cannot be opened for writing: " + ErrorText(errno));
    }
    if (!PutBackSpans(photo.Get())) {
      return Report(path, TRecoveryOutcome::Kept,
                    what + "putting its old bytes back failed: " + ErrorText(errno));
    }
    Finish(path, TRecoveryOutcome::Restored, what + "its old bytes are back" + PutBackTimes(photo.Get()));
  }

  enum class TPatchState { Old, Touched, Other, Unreadable };

  // Touched: every byte at the spans is its old or its new value, and some are new.
  TPatchState PatchState(int fd, const struct stat& st) {
    if (static_cast<uint64_t>(st.st_size) != m_Patch.Size) return TPatchState::Other;
    bool touched = false;
    for (const TPatchSpan& span : m_Patch.Spans) {
      std::string now(span.Old.size(), '\0');
      const ssize_t got = ::pread(fd, now.data(), now.size(), static_cast<off_t>(span.Offset));
      if (got < 0) return TPatchState::Unreadable;
      if (static_cast<size_t>(got) != now.size()) return TPatchState::Other;
      for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == span.Old[i]) continue;
        if (now[i] != span.New[i]) return TPatchState::Other;
        touched = true;
      }
    }
    return touched ? TPatchState::Touched : TPatchState::Old;
  }

  bool PutBackSpans(int fd) {
    for (const TPatchSpan& span : m_Patch.Spans) {
      if (::pwrite(fd, span.Old.data(), span.Old.size(), static_cast<off_t>(span.Offset)) !=
          static_cast<ssize_t>(span.Old.size())) {
        if (errno == 0) errno = EIO;
        return false;
      }
    }
    return ::fdatasync(fd) == 0;
  }

  // The photo's times before the patch, where they differ now (a write, taken back or not,
  // changed them); what could not be done, for the line of the photo.
  std::string PutBackTimes(int fd) {
    const TFileTime accessed = m_Patch.Accessed, modified = m_Patch.Modified;
    auto same = [](const struct timespec& t, const TFileTime& f) {
      return t.tv_sec == f.Seconds && static_cast<uint32_t>(t.tv_nsec) == f.Nanoseconds;
    };
    struct stat now {};
    if (::fstat(fd, &now) == 0 && same(now.st_atim, accessed) && same(now.st_mtim, modified)) return {};
    if (PutTimesBack(fd, accessed, modified)) return {};
    return " (its times could not be put back: " + ErrorText(errno) + ")";
  }

  const TEntryRef& m_At;
  const std::string& m_Intent;
  std::vector<TRecoveredRewrite>& m_Found;
  TIntentRecord m_Record;
  TPatchRecord m_Patch;
};

// A temporary file no record names: the new file of a replacement that was cut short, or the
// backup or new contents of a rewrite in place that ended before its record was complete. Its photo
// was never touched, so it goes — once nothing holds it and the photo is there (an item moved
// aside under such a name by an interrupted rename is not a leftover to remove).
void RecoverOrphan(const TEntryRef& at, const std::string& name, const std::string& base,
                   std::vector<TRecoveredRewrite>& found) {
  const std::string path = at.PathOf(name);
  auto report = [&](TRecoveryOutcome outcome, std::string detail) {
    found.push_back({path, outcome, std::move(detail)});
  };
  struct stat st {};
  TFd fd = OpenFound(at, name, O_RDONLY, st);
  if (!fd.Valid()) {
    if (errno != ENOENT) report(TRecoveryOutcome::Kept, "cannot be read: " + ErrorText(errno));
    return;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
    return report(TRecoveryOutcome::Kept, "not a file of a photo rewrite");
  if (!LockLeftover(fd.Get()))
    return report(TRecoveryOutcome::Busy, "a rewrite that is still running owns it");
  if (!NameIs(at, name, st)) return;
  std::string photo;
  struct stat photoSt {};
  if (!PhotoNameOfBase(base, photo) ||
      ::fstatat(at.Folder.Get(), photo.c_str(), &photoSt, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(photoSt.st_mode) || photoSt.st_ino == st.st_ino) {
    return report(TRecoveryOutcome::Kept, "left alone: no photo of its name is beside it");
  }
  if (::unlinkat(at.Folder.Get(), name.c_str(), 0) != 0) {
    return report(TRecoveryOutcome::Kept, "cannot be removed: " + ErrorText(errno));
  }
  report(TRecoveryOutcome::Cleaned, "a leftover of an interrupted rewrite; removed");
}

}  // namespace

TOsResult RecoverIntent(const TEntryRef& at, const std::string& intent,
                        std::vector<TRecoveredRewrite>& found) {
  TIntentRecovery(at, intent, found).Run();
  return TOsResult::Success();
}

TOsResult RecoverEntry(const TEntryRef& at, const std::string& name, std::vector<TRecoveredRewrite>& found) {
  TLeftoverName parsed;
  if (!ParseLeftoverName(name, parsed)) {
    const std::string intent = IntentName(name);
    return Exists(at, intent) ? RecoverIntent(at, intent, found) : TOsResult::Success();
  }
  if (parsed.IsIntent) return RecoverIntent(at, name, found);
  // A record of the same photo may name this file: the record is dealt with first, and while it
  // stays, so do the files it may need.
  const std::string intent = IntentName(parsed.Base);
  if (Exists(at, intent)) {
    TOsResult r = RecoverIntent(at, intent, found);
    if (!r || Exists(at, intent)) return r;
  }
  RecoverOrphan(at, name, parsed.Base, found);
  return TOsResult::Success();
}

namespace {

// Whether nothing in the folder can concern `name`: a name that is no leftover, without a record
// beside it. Before every photo write this is the one look-up that finds nothing.
bool NothingToRepair(int folderFd, const std::string& name, TOsResult& error) {
  TLeftoverName parsed;
  if (ParseLeftoverName(name, parsed)) return false;
  struct stat st {};
  if (::fstatat(folderFd, IntentName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  error = errno == ENOENT || errno == ENOTDIR ? TOsResult::Success() : LastError("fstatat");
  return true;
}

}  // namespace

TOsResult TLinuxFileSystem::RecoverRewriteAt(const TItemLocation& at, std::vector<TRecoveredRewrite>& found) {
  found.clear();
  if (!at.Folder) return RecoverRewrite(at.Name, found);
  if (at.Name.find('/') != std::string::npos) return TOsResult::Failure(oserr::InvalidName, EINVAL, "openat");
  TFolderFd folder(at.Folder.get());
  TOsResult r = folder.Error();
  if (!r || NothingToRepair(folder.Fd(), at.Name, r)) return r;
  TEntryRef ref;
  ref.Folder = TFd(::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0));
  if (!ref.Folder.Valid()) return LastError("fcntl");
  ref.FolderPath = at.Folder->Path();
  ref.Name = at.Name;
  return RecoverEntry(ref, ref.Name, found);
}

// A path given by the user: the links on the way to its folder are followed, as the path means.
TOsResult TLinuxFileSystem::RecoverRewrite(const std::string& path, std::vector<TRecoveredRewrite>& found) {
  found.clear();
  const std::string name = LastComponent(path);
  TLeftoverName parsed;
  if (!ParseLeftoverName(name, parsed)) {
    const std::string folder = ParentFolder(path);
    const std::string intent = (folder == "/" ? "/" : folder + "/") + IntentName(name);
    struct stat st {};
    if (::lstat(intent.c_str(), &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? TOsResult::Success() : LastError("lstat");
    }
  }
  TEntryRef at;
  TOsResult r = OpenEntryRef(path, at);
  if (!r) return r;
  return RecoverEntry(at, at.Name, found);
}

}  // namespace fennrow::posix
