#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <set>

#include "core/UPaths.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

// The real file system, with the stream calls of chosen names failing.
class TFailingStreams : public IFileSystem {
public:
  std::set<std::string> FailRead, FailWrite;
  bool FailList = false;
  std::string VolumeName;  // when set, reported instead of asking the system
  bool FailVolume = false;

  TOsResult FindItemAt(const TItemLocation& at, TFindData& d) override { return m_Real.FindItemAt(at, d); }
  TOsResult OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& f) override {
    return m_Real.OpenFolderAt(at, f);
  }
  TOsResult OpenParentFolder(const std::string& p, std::shared_ptr<IFolderHandle>& f, std::string& n) override {
    return m_Real.OpenParentFolder(p, f, n);
  }
  TOsResult ListFolder(IFolderHandle& f, TListing k, std::unique_ptr<IFolderEnum>& e, IEntryWork* w) override {
    return m_Real.ListFolder(f, k, e, w);
  }
  TOsResult OpenItemAt(const TItemLocation& at, std::unique_ptr<IItemHandle>& h) override {
    return m_Real.OpenItemAt(at, h);
  }
  TOsResult SetAttributes(IItemHandle& h, uint32_t a, const TNativeState* k) override {
    return m_Real.SetAttributes(h, a, k);
  }
  TOsResult SetTimes(IItemHandle& h, const TFileTime* c, const TFileTime* a, const TFileTime* m) override {
    return m_Real.SetTimes(h, c, a, m);
  }
  TOsResult SetCompression(IItemHandle& h, uint16_t f) override { return m_Real.SetCompression(h, f); }
  TOsResult RenameAt(const TItemLocation& at, const std::string& n) override { return m_Real.RenameAt(at, n); }
  TOsResult VolumeFileSystemName(const std::string& p, std::string& n) override {
    if (FailVolume) return TOsResult::Failure(oserr::NotSupported, 0, "statfs");
    if (!VolumeName.empty()) {
      n = VolumeName;
      return TOsResult::Success();
    }
    return m_Real.VolumeFileSystemName(p, n);
  }
  std::string LongPathName(const std::string& p) override { return m_Real.LongPathName(p); }
  TOsResult ListStreams(const std::string& p, std::vector<std::string>& n) override {
    if (FailList) return TOsResult::Failure(oserr::NotSupported, 0, "listxattr");
    return m_Real.ListStreams(p, n);
  }
  TOsResult ReadStream(const std::string& p, const std::string& n, std::string& d) override {
    if (FailRead.count(n)) return TOsResult::Failure(oserr::AccessDenied, 13, "getxattr");
    return m_Real.ReadStream(p, n, d);
  }
  TOsResult WriteStream(const std::string& p, const std::string& n, const std::string& d) override {
    if (FailWrite.count(n)) return TOsResult::Failure(oserr::AccessDenied, 13, "setxattr");
    return m_Real.WriteStream(p, n, d);
  }
  TOsResult OpenRead(const std::string& p, std::unique_ptr<IReadFile>& f) override { return m_Real.OpenRead(p, f); }
  TOsResult ReadWholeFile(const std::string& p, std::string& d) override { return m_Real.ReadWholeFile(p, d); }
  TOsResult ReplaceFileContents(const std::string& p, const std::string& d) override {
    return m_Real.ReplaceFileContents(p, d);
  }

private:
  IFileSystem& m_Real = SystemFileSystem();
};

void SetXattr(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

}  // namespace

TEST(TPaths, AddsAndStripsTheLongPathPrefixExactly) {
  struct Case {
    const char* path;
    const char* added;
  };
  const Case cases[] = {
      {"C:\\x", "\\\\?\\C:\\x"},
      {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"/home/u/\xFF.jpg", "\\\\?\\/home/u/\xFF.jpg"},
      {"", "\\\\?\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LongPath(c.path, true), c.added);
    if (std::string(c.path).rfind("\\\\?\\", 0) != 0) {
      EXPECT_EQ(LongPath(LongPath(c.path, true), false), c.path);
    }
  }
  EXPECT_EQ(LongPath("\\\\?\\UNC\\srv\\s", false), "\\\\srv\\s");
  EXPECT_EQ(LongPath("\\\\?\\unc\\srv\\s", false), "unc\\srv\\s");  // case-sensitive: only "\\?\" goes
  EXPECT_EQ(LongPath("\\\\.\\C:\\x", false), "\\\\.\\C:\\x");
  EXPECT_EQ(LongPath("/plain", false), "/plain");
}

TEST(TPaths, SplitsAndJoinsPathTextsByteForByte) {
  const std::string odd = "/data/\xFF\xFE\x80 folder/na\xC3me.JPG";  // not UTF-8
  EXPECT_EQ(ExtractFilePath(odd), "/data/\xFF\xFE\x80 folder/");
  EXPECT_EQ(ExtractFileName(odd), "na\xC3me.JPG");
  EXPECT_EQ(ExtractFilePath("name"), "");
  EXPECT_EQ(ExtractFileName("name"), "name");
  EXPECT_EQ(ExtractFilePath("/a/b/"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/"), "");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "");
  for (const auto& [path, without] :
       {std::pair{"/a//", "/a"}, {"a/", "a"}, {"/a", "/a"}, {"///", "/"}, {"", ""}}) {
    EXPECT_EQ(WithoutTrailingPathDelimiters(path), without) << path;
  }
  EXPECT_TRUE(PathsEqual(odd, odd));
  EXPECT_FALSE(PathsEqual("/Photos/a.jpg", "/photos/a.jpg"));  // POSIX paths differ by letter case
  EXPECT_TRUE(PathStartsWith("/photos/2026/a.jpg", "/photos/"));
  EXPECT_FALSE(PathStartsWith("/Photos/2026/a.jpg", "/photos/"));
  EXPECT_FALSE(PathStartsWith("/ph", "/photos/"));
}

TEST(TPaths, ComparesTextsIgnoringOnlyAsciiLetterCase) {
  EXPECT_TRUE(SameText("DateTimeOriginal", "datetimeoriginal"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_FALSE(SameText("\xC3\x84", "\xC3\xA4"));  // Ä and ä are not ASCII
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_FALSE(SameText("[", "{"));  // 0x5B and 0x7B differ by the case bit but are no letters
  EXPECT_TRUE(StartsText("EXIF.", "exif.DateTime"));
  EXPECT_FALSE(StartsText("EXIF.DateTime", "exif."));
  EXPECT_EQ(AsciiLowerCase("ÄBC.JPG"), "Äbc.jpg");
}

TEST(TPaths, RecognisesJpegNamesByTheirLastExtension) {
  struct Case {
    const char* path;
    bool jpeg;
  };
  const Case cases[] = {
      {"/a/b.jpg", true},     {"/a/B.JPEG", true},       {"/a/c.Jpe", true},     {"/a/.jpg", true},
      {"/a/b.jpg.txt", false}, {"/a/b.jpgx", false},     {"/a.jpg/b", false},    {"/a/jpg", false},
      {"/a/b.", false},        {"/a/\xFF\xFE.jpg", true}, {"/a/b.j\xC3\xA9g", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsJpegName(c.path), c.jpeg);
  }
}

TEST(TPaths, WritesAttributeTextsInTheFixedLetterOrder) {
  struct Case {
    uint32_t attributes;
    const char* text;
  };
  const Case cases[] = {
      {0, "------"},
      {attr::Archive, "--A---"},
      {attr::ReadOnly | attr::Hidden | attr::Archive | attr::System | attr::Compressed | attr::NotContentIndexed,
       "RHASCI"},
      {attr::ReadOnly | attr::System | attr::Directory | attr::ReparsePoint, "R--S--"},
      {attr::NotContentIndexed | attr::Normal, "-----I"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AttributeText(c.attributes), c.text);
  }
}

TEST(TPaths, ReducesFormattedStampsToPaddedDigitRuns) {
  EXPECT_EQ(StampDigits("15.12.2026"), "15122026");
  EXPECT_EQ(StampDigits("1.2.2026"), "01022026");
  EXPECT_EQ(StampDigits("9:05:07 PM"), "090507");
  EXPECT_EQ(StampDigits("2026-1-5"), "20260105");
  EXPECT_EQ(StampDigits("no digits"), "");
}

TEST(TPaths, ShortensPathsKeepingRootAndNameWithAnEllipsis) {
  const TTextMeasure chars = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
  const std::string path = "/home/user/photos/2026/holiday/img_0001.jpg";
  EXPECT_EQ(ShortenPath(path, 1000, chars), path);
  EXPECT_EQ(ShortenPath(path, static_cast<int>(path.size()) * 7, chars), path);
  EXPECT_EQ(ShortenPath(path, 30 * 7, chars), "/.../2026/holiday/img_0001.jpg");
  EXPECT_EQ(ShortenPath(path, 25 * 7, chars), "/.../holiday/img_0001.jpg");
  EXPECT_EQ(ShortenPath(path, 17 * 7, chars), "/.../img_0001.jpg");
  EXPECT_EQ(ShortenPath(path, 5, chars), "/.../img_0001.jpg");  // nothing fits: root and name stay
  EXPECT_EQ(ShortenPath("relative/dir/name.txt", 14 * 7, chars), ".../name.txt");
  EXPECT_EQ(ShortenPath("/name.txt", 1, chars), "/name.txt");
}

TEST(TPaths, AsksTheVolumeWhetherItIsNtfs) {
  test::TTempDir dir;
  TFailingStreams fs;
  EXPECT_FALSE(IsNtfs(dir.Str()));
  EXPECT_FALSE(IsNtfs(dir.Child("does-not-exist")));
  EXPECT_FALSE(IsNtfs(""));
  fs.VolumeName = "ntfs";
  EXPECT_TRUE(IsNtfs(fs, dir.Str()));
  fs.VolumeName = "NTFS-3G";
  EXPECT_FALSE(IsNtfs(fs, dir.Str()));
  fs.FailVolume = true;
  EXPECT_FALSE(IsNtfs(fs, dir.Str()));
  EXPECT_EQ(LongNames(dir.Str()), dir.Str());
}

TEST(TPaths, SavesAndRestoresStreamsAcrossARewrite) {
  test::TTempDir dir;
  const std::string file = dir.Child("download.jpg");
  test::WriteFile(file, "old contents");
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const std::string binary("\0\x01\xFF", 3);
  SetXattr(file, "user.xdg.origin.url", "https://example.org/a.jpg");
  SetXattr(file, "user.Zone.Identifier", zone);
  SetXattr(file, "user.binary", binary);

  TStreamList streams;
  ASSERT_TRUE(SaveStreams(SystemFileSystem(), file, streams));
  ASSERT_EQ(streams.size(), 3u);
  std::filesystem::remove(file);
  test::WriteFile(file, "new contents");
  ASSERT_TRUE(RestoreStreams(SystemFileSystem(), file, streams));

  TStreamList again;
  ASSERT_TRUE(SaveStreams(SystemFileSystem(), file, again));
  EXPECT_EQ(std::set<std::string>({again[0].Name, again[1].Name, again[2].Name}),
            std::set<std::string>({"user.xdg.origin.url", "user.Zone.Identifier", "user.binary"}));
  for (const auto& s : again) {
    if (s.Name == "user.Zone.Identifier") {
      EXPECT_EQ(s.Contents, zone);
    } else if (s.Name == "user.binary") {
      EXPECT_EQ(s.Contents, binary);
    }
  }
}

TEST(TPaths, AnUnreadableStreamFailsTheSaveButTheOthersAreKept) {
  test::TTempDir dir;
  const std::string file = dir.Child("f");
  test::WriteFile(file, "x");
  SetXattr(file, "user.a", "1");
  SetXattr(file, "user.b", "2");
  SetXattr(file, "user.c", "3");
  TFailingStreams fs;
  fs.FailRead = {"user.b"};
  TStreamList streams;
  EXPECT_FALSE(SaveStreams(fs, file, streams));
  ASSERT_EQ(streams.size(), 2u);

  fs.FailWrite = {"user.a"};
  const std::string other = dir.Child("g");
  test::WriteFile(other, "y");
  EXPECT_FALSE(RestoreStreams(fs, other, streams));
  TStreamList restored;
  ASSERT_TRUE(SaveStreams(SystemFileSystem(), other, restored));
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].Name, "user.c");

  fs.FailList = true;
  streams.push_back({"stale", "x"});
  EXPECT_TRUE(SaveStreams(fs, file, streams));
  EXPECT_TRUE(streams.empty());
}

TEST(TPaths, FindsTheDesktopFolder) {
  test::TTempDir dir;
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("HOME", dir.Str().c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.Child(".config").c_str(), 1);
  EXPECT_EQ(DesktopFolder(), dir.Child("Desktop"));
  if (old) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace fennrow
