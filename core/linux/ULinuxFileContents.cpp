// Streams (user.* xattrs), whole-file reads, and the choice of route for a crash-safe rewrite.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "core/linux/ULinuxFileSystem.h"
#include "core/linux/ULinuxHandles.h"
#include "core/linux/ULinuxRewrite.h"
#include "core/linux/ULinuxSupport.h"
#include "core/linux/ULinuxXattr.h"

namespace fennrow::posix {

namespace {

bool IsUserXattr(const std::string& name) { return name.size() > 5 && name.compare(0, 5, "user.") == 0; }

// Extended attributes that travel with the contents when a file is rewritten: streams, our
// attribute mark and the ACL (the NTFS fields are copied by name).
bool IsCarriedXattr(const std::string& name) {
  return IsUserXattr(name) || name == "system.posix_acl_access";
}

// Reads up to `count` bytes at `offset`; short only at the end of the file.
bool ReadAt(int fd, uint64_t offset, char* buffer, size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

// An open regular file with its size and modified time as of opening: its own descriptor, or one
// that `owner` keeps open.
template <typename TBase>
class TOpenFile : public TBase {
public:
  TOpenFile(TFd fd, const struct stat& st) : TOpenFile(nullptr, fd.Get(), st) { m_Fd = std::move(fd); }
  TOpenFile(std::shared_ptr<const void> owner, int fd, const struct stat& st)
      : m_Owner(std::move(owner)),
        m_ReadFd(fd),
        m_Size(static_cast<uint64_t>(st.st_size)),
        m_Modified{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)},
        m_Id(FileIdOf(st)) {}
  uint64_t Size() const override { return m_Size; }
  bool ModifiedTime(TFileTime& time) const override {
    time = m_Modified;
    return true;
  }
  TFileId Id() const override { return m_Id; }
  TOsResult ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) override {
    if (!posix::ReadAt(m_ReadFd, offset, static_cast<char*>(buffer), count, got)) return LastError("pread");
    return TOsResult::Success();
  }

protected:
  TFd m_Fd;

private:
  std::shared_ptr<const void> m_Owner;
  int m_ReadFd;
  uint64_t m_Size;
  TFileTime m_Modified;
  TFileId m_Id;
};

using TReadFile = TOpenFile<IReadFile>;

// Opens a regular file for reading; a link is refused, never followed.
TOsResult OpenRegular(const std::string& path, int flags, TFd& fd, struct stat& st) {
  fd = TFd(OpenWithoutAtime(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) {
    if (errno == ELOOP) return TOsResult::Failure(oserr::NotSupported, ELOOP, "open");
    return LastError("open");
  }
  if (::fstat(fd.Get(), &st) != 0) return LastError("fstat");
  if (!S_ISREG(st.st_mode)) return TOsResult::Failure(oserr::AccessDenied, EISDIR, "open");
  return TOsResult::Success();
}

TOsResult Changed(const char* operation) { return TOsResult::Failure(oserr::ItemChanged, ESTALE, operation); }

// Opens the regular file `at` names, as OpenRegular does, through its folder's handle when it has
// one; another item than `at.Id` there (a link included) is refused unread. `ref`, with a folder,
// receives the folder and the name for the steps of a rewrite.
TOsResult OpenEntry(const TItemLocation& at, int flags, TFd& fd, struct stat& st, TEntryRef* ref = nullptr) {
  if (!at.Folder) {
    TOsResult r = OpenRegular(at.Name, flags, fd, st);
    if (r && at.Id.Known() && !(FileIdOf(st) == at.Id)) return Changed("open");
    return r;
  }
  TFolderFd folder(at.Folder.get());
  if (TOsResult r = folder.Error(); !r) return r;
  flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  fd = TFd(::openat(folder.Fd(), at.Name.c_str(), flags | O_NOATIME));
  if (!fd.Valid() && errno == EPERM) fd = TFd(::openat(folder.Fd(), at.Name.c_str(), flags));
  if (!fd.Valid()) {
    if (errno != ELOOP) return LastError("openat");
    return at.Id.Known() ? Changed("openat") : TOsResult::Failure(oserr::NotSupported, ELOOP, "openat");
  }
  if (::fstat(fd.Get(), &st) != 0) return LastError("fstat");
  if (at.Id.Known() && !(FileIdOf(st) == at.Id)) return Changed("openat");
  if (!S_ISREG(st.st_mode)) return TOsResult::Failure(oserr::AccessDenied, EISDIR, "openat");
  if (!ref) return TOsResult::Success();
  ref->Folder = TFd(::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0));
  if (!ref->Folder.Valid()) return LastError("fcntl");
  ref->FolderPath = at.Folder->Path();
  ref->Name = at.Name;
  return TOsResult::Success();
}

TOsResult CopyCarriedXattrs(int from, int to) {
  std::vector<std::string> names;
  if (!ListXattrsFd(from, names)) {
    if (errno == ENOTSUP) return TOsResult::Success();
    return LastError("flistxattr");
  }
  for (const auto& name : names) {
    if (!IsCarriedXattr(name)) continue;
    std::string value;
    if (!GetXattrFd(from, name, value)) {
      if (errno == ENODATA) continue;
      return LastError("fgetxattr");
    }
    if (!SetXattrFd(to, name, value)) return LastError("fsetxattr");
  }
  // ntfs-3g does not list its own fields; copy them by name, the attribute field last, since a
  // read-only attribute would stop further changes.
  for (const char* name : {kNtfsCrtimeXattr, kNtfsAttribXattr}) {
    std::string value;
    if (!GetXattrFd(from, name, value)) continue;
    if (!SetXattrFd(to, name, value)) return LastError("fsetxattr");
  }
  return TOsResult::Success();
}

// The first and last changed byte of a same-size change (inclusive).
struct TDiffSpan {
  bool Identical = true;
  uint64_t First = 0, Last = 0;
};

// A change that lies inside one page is written in place with one write: the page is replaced
// as a whole, so a killed process or a power loss leaves either the old or the new contents, and
// the file keeps its inode, birth time, links and everything else. (A photo-date change is
// usually three 20-byte values a few hundred bytes apart.) A small change over more pages is
// patched in place too, under a record of its spans that lets a recovery take it back.
constexpr uint64_t kAtomicPage = 4096;

// The changed spans of a same-size change, gathered while old and new bytes are compared. Spans
// fewer than kJoin equal bytes apart are joined: fewer writes, a shorter record.
class TChangeSpans {
 public:
  // `count` bytes at `offset` of the file, as they are (`old`) and as they are to be (`fresh`), fed
  // in file order. False once the change is known to fit neither one page nor a record.
  bool Add(uint64_t offset, const char* old, const char* fresh, size_t count) {
    constexpr size_t kBlock = 256;  // equal stretches are skipped a block at a time
    size_t i = 0;
    while (i < count && Worth()) {
      while (count - i >= kBlock && std::memcmp(old + i, fresh + i, kBlock) == 0) i += kBlock;
      while (i < count && old[i] == fresh[i]) ++i;
      size_t end = i;
      while (end < count && old[end] != fresh[end]) ++end;
      if (end > i) Note(offset, old, fresh, i, end);
      i = end;
    }
    return Worth();
  }
  [[nodiscard]] bool Identical() const { return !m_Changed; }
  [[nodiscard]] bool OnOnePage() const { return m_First / kAtomicPage == m_Last / kAtomicPage; }
  [[nodiscard]] bool Fits() const { return m_Fits; }
  [[nodiscard]] TDiffSpan Bounds() const { return {!m_Changed, m_First, m_Last}; }
  [[nodiscard]] const std::vector<TPatchSpan>& Spans() const { return m_Spans; }

 private:
  static constexpr uint64_t kJoin = 16;

  bool Worth() const { return m_Fits || OnOnePage(); }

  // The differing bytes [from, to) of the piece at `base`.
  void Note(uint64_t base, const char* old, const char* fresh, size_t from, size_t to) {
    if (!m_Changed) m_First = base + from;
    m_Changed = true;
    m_Last = base + to - 1;
    if (!m_Fits) return;
    const uint64_t at = base + from;
    TPatchSpan* last = m_Spans.empty() ? nullptr : &m_Spans.back();
    const uint64_t lastEnd = last ? last->Offset + last->Old.size() : 0;
    // Joined only across equal bytes of this piece, which are at hand.
    if (last && lastEnd >= base && at - lastEnd < kJoin) {
      const auto gapStart = static_cast<size_t>(lastEnd - base);
      last->Old.append(old + gapStart, to - gapStart);
      last->New.append(fresh + gapStart, to - gapStart);
      m_Bytes += to - gapStart;
    } else {
      m_Spans.push_back({at, std::string(old + from, to - from), std::string(fresh + from, to - from)});
      m_Bytes += to - from;
    }
    if (m_Spans.size() > kPatchSpanLimit || m_Bytes > kPatchByteLimit) {
      m_Fits = false;
      m_Spans = {};
    }
  }

  std::vector<TPatchSpan> m_Spans;
  uint64_t m_First = 0, m_Last = 0;
  size_t m_Bytes = 0;
  bool m_Changed = false, m_Fits = true;
};

// Compares the file with its new contents in pieces, so memory stays bounded; stops as soon as
// the change is known to need a new file.
TOsResult FindChanges(int fd, const std::string& data, TChangeSpans& change) {
  constexpr size_t kChunk = 64 * 1024;
  std::string buffer(kChunk, '\0');
  for (uint64_t offset = 0; offset < data.size(); offset += kChunk) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, data.size() - offset));
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, buffer.data() + got, want - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError("pread");
      if (n == 0) return TOsResult::Failure(oserr::ReadFault, 0, "pread");  // shrank meanwhile
      got += static_cast<size_t>(n);
    }
    if (!change.Add(offset, buffer.data(), data.data() + offset, want)) break;
  }
  return TOsResult::Success();
}

// Writes the span's new bytes, which lie inside one page, in place.
TOsResult WriteSpan(int fd, const char* bytes, const TDiffSpan& span) {
  size_t done = 0, count = static_cast<size_t>(span.Last - span.First + 1);
  while (done < count) {
    ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(span.First + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? LastError("pwrite") : TOsResult::Failure(oserr::WriteFault, 0, "pwrite");
    done += static_cast<size_t>(n);
  }
  return TOsResult::Success();
}

// The rewrite routes: a new file that takes the name, or, where that would lose something (hard
// links, an owner a new file cannot be given), a journaled rewrite of the file itself.
// `known`: the file's folder and name, when it was opened through its folder's handle.
TOsResult ReplaceOpenFile(const std::string& path, TFd& fd, const struct stat& st, const TSplice& splice,
                          const TEntryRef* known) {
  TEntryRef byPath;
  TOsResult r;
  if (!known && !(r = OpenEntryRef(path, byPath))) return r;
  const TEntryRef& at = known ? *known : byPath;
  if (!NameIs(at, at.Name, st)) return TOsResult::Failure(oserr::FileNotFound, ENOENT, "fstatat");
  if (st.st_nlink > 1) return RewriteJournaled(at, fd.Get(), st, splice);

  std::string temp;
  TFd tempFd;
  r = CreateRandomLeftover(at, temp, tempFd);
  if (!r) return r;
  auto fail = [&](TOsResult failure) {
    ::unlinkat(at.Folder.Get(), temp.c_str(), 0);
    return failure;
  };
  if (!WriteSpliced(fd.Get(), static_cast<uint64_t>(st.st_size), splice, tempFd.Get())) {
    return fail(LastError("write"));
  }
  // The owner can only be kept by root or when it is ours already; otherwise rewrite in place,
  // which keeps it.
  if (::fchown(tempFd.Get(), st.st_uid, st.st_gid) != 0) {
    (void)fail(TOsResult::Success());
    tempFd = TFd();
    return RewriteJournaled(at, fd.Get(), st, splice);
  }
  if (::fchmod(tempFd.Get(), st.st_mode & 07777) != 0) return fail(LastError("fchmod"));
  r = CopyCarriedXattrs(fd.Get(), tempFd.Get());
  if (!r) return fail(r);
  if (::fsync(tempFd.Get()) != 0) return fail(LastError("fsync"));
  r = ReplaceByRename(at, temp, tempFd, fd.Get(), st);
  if (!r) return r;
  // The new file is complete on disk before it takes the name, so the path holds the complete
  // old or the complete new file whatever happens; making the rename itself durable waits for
  // the end of the run, one flush per folder instead of one per photo.
  DeferFolderSync(at.FolderPath);
  return TOsResult::Success();
}

// Writes a change inside one page in place, and takes it back when the file has meanwhile left its
// path (deleted, renamed): a change must not land in a file out of sight.
TOsResult WriteSpanChecked(const std::string& path, const TEntryRef* known, int fd, const struct stat& st,
                           const char* bytes, const char* oldBytes, const TDiffSpan& span) {
  TOsResult r = WriteSpan(fd, bytes, span);
  if (!r) return r;
  struct stat now{};
  if (known ? NameIs(*known, known->Name, st)
            : ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
    return r;
  }
  (void)WriteSpan(fd, oldBytes, span);
  return TOsResult::Failure(oserr::FileNotFound, ENOENT, "lstat");
}

// A change over more than one page, patched in place under a record of its spans.
TOsResult PatchSpans(const std::string& path, const TEntryRef* known, int fd, const struct stat& st,
                     const std::vector<TPatchSpan>& spans) {
  TEntryRef byPath;
  TOsResult r;
  if (!known && !(r = OpenEntryRef(path, byPath))) return r;
  const TEntryRef& at = known ? *known : byPath;
  if (!NameIs(at, at.Name, st)) return TOsResult::Failure(oserr::FileNotFound, ENOENT, "fstatat");
  return PatchJournaled(at, fd, st, spans);
}

TOsResult PatchOpenFile(const std::string& path, TFd& fd, const struct stat& st, uint64_t offset,
                        std::string_view expected, std::string_view data, bool& matched, bool* inPlace = nullptr,
                        const TEntryRef* known = nullptr) {
  matched = false;
  if (inPlace) *inPlace = false;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (offset > size || expected.size() > size - offset) return TOsResult::Success();
  auto now = std::make_unique_for_overwrite<char[]>(expected.size());
  size_t got = 0;
  if (!ReadAt(fd.Get(), offset, now.get(), expected.size(), got)) return LastError("pread");
  if (got != expected.size() || std::string_view(now.get(), got) != expected) return TOsResult::Success();
  matched = true;

  if (data.size() == expected.size()) {
    TChangeSpans change;
    (void)change.Add(offset, expected.data(), data.data(), data.size());
    if (inPlace) *inPlace = true;
    if (change.Identical()) return TOsResult::Success();
    const TDiffSpan span = change.Bounds();
    if (change.OnOnePage()) {
      const auto first = static_cast<size_t>(span.First - offset);
      return WriteSpanChecked(path, known, fd.Get(), st, data.data() + first, expected.data() + first, span);
    }
    if (change.Fits()) return PatchSpans(path, known, fd.Get(), st, change.Spans());
    if (inPlace) *inPlace = false;
  }
  // Too large a change for a record, or the size changes: a new file.
  return ReplaceOpenFile(path, fd, st, {offset, expected.size(), data}, known);
}

class TPatchFile final : public TOpenFile<IPatchFile> {
public:
  // `at`: the file's folder and name, when it was opened through its folder's handle; the path
  // then only names it in messages.
  TPatchFile(std::string path, TFd fd, const struct stat& st, std::optional<TEntryRef> at = std::nullopt)
      : TOpenFile(std::move(fd), st),
        m_Path(std::move(path)),
        m_At(std::move(at)),
        m_Device(st.st_dev),
        m_Inode(st.st_ino) {}
  TOsResult Patch(uint64_t offset, std::string_view expected, std::string_view data, bool& matched) override {
    matched = false;
    // The file must still be the one at its name: a file replaced meanwhile would take the change
    // out of sight. Its data as it is now (size, links, owner) decides the route.
    struct stat st{};
    const bool found = m_At ? ::fstatat(m_At->Folder.Get(), m_At->Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                            : ::lstat(m_Path.c_str(), &st) == 0;
    if (!found) return LastError("lstat");
    if (st.st_dev != m_Device || st.st_ino != m_Inode) return TOsResult::Success();
    return PatchOpenFile(m_Path, m_Fd, st, offset, expected, data, matched, &m_InPlace, m_At ? &*m_At : nullptr);
  }
  bool PatchedInPlace() const override { return m_InPlace; }

private:
  std::string m_Path;
  std::optional<TEntryRef> m_At;
  dev_t m_Device;
  ino_t m_Inode;
  bool m_InPlace = false;
};

}  // namespace

TOsResult TLinuxFileSystem::FlushPendingChanges() {
  // ntfs-3g writes a closed file's entry back into its folder, which changes the folder: that is
  // done before the folder itself is changed, not after.
  ClosePendingAhead();
  if (!SyncDeferredFolders()) return LastError("fsync");
  return TOsResult::Success();
}

namespace {

// The streams among a file's extended attributes.
TOsResult StreamNames(bool listed, std::vector<std::string>& all, std::vector<std::string>& names) {
  if (!listed) {
    if (errno == ENOTSUP) return TOsResult::Success();  // a volume without xattrs has no streams
    return LastError("llistxattr");
  }
  for (auto& name : all) {
    // Our attribute mark is not a stream: restoring it with the streams would undo attribute changes.
    if (IsUserXattr(name) && name != kDosAttribXattr) names.push_back(std::move(name));
  }
  return TOsResult::Success();
}

}  // namespace

TOsResult TLinuxFileSystem::ListStreams(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> all;
  const bool listed = ListXattrs(path, all);
  return StreamNames(listed, all, names);
}

TOsResult TLinuxFileSystem::ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) {
  names.clear();
  if (!at.Folder) return ListStreams(at.Name, names);
  TFolderFd folder(at.Folder.get());
  if (TOsResult r = folder.Error(); !r) return r;
  // Only read, and never through a link: the entry of the folder itself, in one call (a photo has
  // no streams, mostly).
  std::vector<std::string> all;
  const bool listed = ListXattrs(folder.Fd(), at.Name.c_str(), all);
  return StreamNames(listed, all, names);
}

namespace {

// The file at a folder's entry, opened for a call on its stream `name` (for reading: a photo being
// changed is readable), checked against the identity it was found with.
TOsResult OpenForStream(const TItemLocation& at, const std::string& name, const char* operation, TFd& fd) {
  if (!IsUserXattr(name)) return TOsResult::Failure(oserr::InvalidParameter, EINVAL, operation);
  struct stat st{};
  return OpenEntry(at, O_RDONLY, fd, st);
}

}  // namespace

TOsResult TLinuxFileSystem::ReadStreamAt(const TItemLocation& at, const std::string& name, std::string& data) {
  data.clear();
  if (!at.Folder) return ReadStream(at.Name, name, data);
  TFd fd;
  if (TOsResult r = OpenForStream(at, name, "fgetxattr", fd); !r) return r;
  return GetXattrFd(fd.Get(), name, data) ? TOsResult::Success() : LastError("fgetxattr");
}

TOsResult TLinuxFileSystem::WriteStreamAt(const TItemLocation& at, const std::string& name,
                                          const std::string& data) {
  if (!at.Folder) return WriteStream(at.Name, name, data);
  TFd fd;
  if (TOsResult r = OpenForStream(at, name, "fsetxattr", fd); !r) return r;
  return SetXattrFd(fd.Get(), name, data) ? TOsResult::Success() : LastError("fsetxattr");
}

TOsResult TLinuxFileSystem::ReadStream(const std::string& path, const std::string& name, std::string& data) {
  data.clear();
  if (!IsUserXattr(name)) return TOsResult::Failure(oserr::InvalidParameter, EINVAL, "lgetxattr");
  if (!GetXattr(path, name, data)) return LastError("lgetxattr");
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::WriteStream(const std::string& path, const std::string& name, const std::string& data) {
  if (!IsUserXattr(name)) return TOsResult::Failure(oserr::InvalidParameter, EINVAL, "lsetxattr");
  if (!SetXattr(path, name, data)) return LastError("lsetxattr");
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) {
  return OpenReadAt(TItemLocation::ByPath(path), file);
}

TOsResult TLinuxFileSystem::ReadWholeFile(const std::string& path, std::string& data) {
  return ReadWholeFileAt(TItemLocation::ByPath(path), data);
}

namespace {

// The open file `fd` replaced by `data` (see ReplaceFileContents); `known` as for ReplaceOpenFile.
TOsResult ReplaceOpened(const std::string& path, TFd& fd, const struct stat& st, const std::string& data,
                        const TEntryRef* known) {
  if (static_cast<uint64_t>(st.st_size) == data.size()) {
    TChangeSpans change;
    TOsResult r = FindChanges(fd.Get(), data, change);
    if (!r) return r;
    if (change.Identical()) return TOsResult::Success();
    const TDiffSpan span = change.Bounds();
    if (change.OnOnePage()) {
      std::string old(static_cast<size_t>(span.Last - span.First + 1), '\0');
      size_t got = 0;
      if (!ReadAt(fd.Get(), span.First, old.data(), old.size(), got)) return LastError("pread");
      return WriteSpanChecked(path, known, fd.Get(), st, data.data() + span.First, old.data(), span);
    }
    if (change.Fits()) return PatchSpans(path, known, fd.Get(), st, change.Spans());
  }
  return ReplaceOpenFile(path, fd, st, {0, static_cast<uint64_t>(st.st_size), data}, known);
}

}  // namespace

TOsResult TLinuxFileSystem::ReplaceFileContents(const std::string& path, const std::string& data) {
  return ReplaceFileContentsAt(TItemLocation::ByPath(path), data);
}

TOsResult TLinuxFileSystem::ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) {
  TFd fd;
  struct stat st{};
  TEntryRef ref;
  TOsResult r = OpenEntry(at, O_RDWR, fd, st, &ref);
  if (!r) return r;
  return ReplaceOpened(at.Path(), fd, st, data, at.Folder ? &ref : nullptr);
}

TOsResult TLinuxFileSystem::PatchFileContents(const std::string& path, uint64_t offset, std::string_view expected,
                                              std::string_view data, bool& matched) {
  return PatchFileContentsAt(TItemLocation::ByPath(path), offset, expected, data, matched);
}

TOsResult TLinuxFileSystem::PatchFileContentsAt(const TItemLocation& at, uint64_t offset, std::string_view expected,
                                                std::string_view data, bool& matched) {
  matched = false;
  TFd fd;
  struct stat st{};
  TEntryRef ref;
  TOsResult r = OpenEntry(at, O_RDWR, fd, st, &ref);
  if (!r) return r;
  return PatchOpenFile(at.Path(), fd, st, offset, expected, data, matched, nullptr, at.Folder ? &ref : nullptr);
}

TOsResult TLinuxFileSystem::OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) {
  file.reset();
  TFd fd;
  struct stat st{};
  TEntryRef ref;
  TOsResult r = OpenEntry(at, O_RDWR, fd, st, &ref);
  if (!r) return r;
  if (!at.Folder) {
    file = std::make_unique<TPatchFile>(at.Name, std::move(fd), st);
  } else {
    file = std::make_unique<TPatchFile>(at.Path(), std::move(fd), st, std::move(ref));
  }
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::OpenReadAt(const TItemLocation& at, std::unique_ptr<IReadFile>& file) {
  file.reset();
  TFd fd;
  struct stat st{};
  TOsResult r = OpenEntry(at, O_RDONLY, fd, st);
  if (!r) return r;
  file = std::make_unique<TReadFile>(std::move(fd), st);
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::ReadWholeFileAt(const TItemLocation& at, std::string& data) {
  data.clear();
  TFd fd;
  struct stat st{};
  TOsResult r = OpenEntry(at, O_RDONLY, fd, st);
  if (!r) return r;
  if (!ReadAll(fd.Get(), data)) return LastError("read");
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::OpenReadItem(const std::shared_ptr<IItemHandle>& handle,
                                         std::unique_ptr<IReadFile>& file) {
  file.reset();
  TLinuxItemHandle* item = handle ? AsLinuxItem(*handle) : nullptr;
  if (!item) return TOsResult::Failure(oserr::InvalidHandle, EBADF, "OpenReadItem");
  // An O_PATH descriptor cannot be read; the item was not readable when it was listed.
  if (!item->Readable()) return TOsResult::Failure(oserr::NotSupported, EBADF, "OpenReadItem");
  struct stat st{};
  if (::fstat(item->Fd(), &st) != 0) return LastError("fstat");
  if (!S_ISREG(st.st_mode)) return TOsResult::Failure(oserr::AccessDenied, EISDIR, "OpenReadItem");
  // Reading leaves the access time as it was, where the owner's rights allow (as opening by path
  // does). Of the flags this sets, the listing opened the item with O_NONBLOCK, and nothing reads
  // through its descriptor but this file.
  (void)::fcntl(item->Fd(), F_SETFL, O_NONBLOCK | O_NOATIME);
  file = std::make_unique<TReadFile>(handle, item->Fd(), st);
  return TOsResult::Success();
}

TOsResult TLinuxFileSystem::OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) {
  return OpenPatchAt(TItemLocation::ByPath(path), file);
}

}  // namespace fennrow::posix
