#pragma once
// The metadata container of one image file: recognises JPEG and TIFF, reads the metadata segments
// of a JPEG (EXIF, XMP, IPTC, comment, JFIF) and writes the file back with changed metadata while
// copying the compressed image data unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/UPlatform.h"
#include "metadata/UExifData.h"
#include "metadata/UExifWriter.h"
#include "metadata/UIptc.h"
#include "metadata/UJpegSegments.h"
#include "metadata/UMetadataErrors.h"

namespace fennrow {

// Metadata kinds to handle (bit set).
namespace mdkind {
constexpr uint32_t Exif = 1;
constexpr uint32_t MakerNotes = 2;
constexpr uint32_t Xmp = 4;
constexpr uint32_t Iptc = 8;
constexpr uint32_t Comment = 16;
constexpr uint32_t Default = Exif | Xmp | Iptc | Comment;  // 29: maker notes are not interpreted
}  // namespace mdkind

// An IReadFile over bytes in memory.
class TMemoryReadFile : public IReadFile {
 public:
  explicit TMemoryReadFile(std::string_view data) : m_Data(data) {}
  [[nodiscard]] uint64_t Size() const override { return m_Data.size(); }
  [[nodiscard]] TOsResult ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) override;

 private:
  std::string_view m_Data;
};

class TImgInfo {
 public:
  // The file system defaults to the real one.
  explicit TImgInfo(uint32_t kinds = mdkind::Default, IFileSystem* fileSystem = nullptr);
  ~TImgInfo();
  TImgInfo(const TImgInfo&) = delete;
  TImgInfo& operator=(const TImgInfo&) = delete;

  // Reads only the segments before the image data. Raises EExif ("File \"%s\" not found.",
  // "Unknown image format.", structural errors).
  void LoadFromFile(const std::string& name);
  // The same for the item at `at`, which every later read and write of the file reaches it by;
  // another item than `at.Id` found there is neither read nor written. `name` names it in the
  // messages and is its FileName.
  void LoadFromFileAt(const TItemLocation& at, const std::string& name);
  // The same from a file the caller opened (a save reaches it by `name`).
  void LoadFromOpenFile(const std::string& name, IReadFile& file);
  // The same, keeping the file open for the save that follows (one open for a date change);
  // where it cannot be opened for writing, as LoadFromFile. When only EXIF data is wanted, reading
  // stops after the EXIF segment (Width and Height stay 0); a save that needs the rest reads on.
  void LoadFromFileToChange(const std::string& name);
  void LoadFromFileToChangeAt(const TItemLocation& at, const std::string& name);
  // Takes up a whole-structure EXIF-only load of `name` (LoadFromFile with only mdkind::Exif,
  // made earlier, perhaps on another thread) for a change, as if LoadFromFileToChange had just
  // made it: the file is opened for the save. False, with nothing opened, when the file's size or
  // modified time is no longer what the load saw (`modified`, or the load's own when null), or it
  // is another file than the one loaded; the caller then loads it again. The save still checks
  // the bytes it replaces.
  [[nodiscard]] bool ResumeToChange(const std::string& name, IFileSystem* fileSystem,
                                    const TFileTime* modified);
  // The same for the file at `at`, known by `name` from now on: it must be the very file loaded.
  [[nodiscard]] bool ResumeToChangeAt(const TItemLocation& at, const std::string& name, IFileSystem* fileSystem,
                                      const TFileTime* modified);
  void LoadFromStream(IReadFile& stream);
  void LoadFromBytes(std::string_view bytes);

  // Writes the image with its metadata to `name` (created, or replaced crash-safely), taking the
  // image data from `imageSource` (default: the file last loaded).
  void SaveToFile(const std::string& name, const std::string& imageSource = {});
  // The last SaveToFile changed the file where it lies, through the file kept open by
  // LoadFromFileToChange (or changed nothing): it is still the same file, with its birth time and
  // streams, not a new one in its place.
  [[nodiscard]] bool SaveKeptFile() const { return m_SaveKeptFile; }
  // The complete new JPEG for the given source bytes (what SaveToFile writes).
  [[nodiscard]] std::string BuildJpeg(std::string_view source);

  [[nodiscard]] TImageFormat Format() const { return m_Format; }
  [[nodiscard]] bool IsJpeg() const { return m_Format == TImageFormat::Jpeg; }
  [[nodiscard]] bool IsTiff() const { return m_Format == TImageFormat::Tiff; }
  [[nodiscard]] uint32_t MetadataKinds() const { return m_Kinds; }

  [[nodiscard]] const std::string& FileName() const { return m_FileName; }
  [[nodiscard]] const TFileTime& FileDate() const { return m_FileDate; }
  [[nodiscard]] uint64_t FileSize() const { return m_FileSize; }
  [[nodiscard]] int Width() const { return m_Width; }
  [[nodiscard]] int Height() const { return m_Height; }
  [[nodiscard]] bool HasJfif() const { return m_HasJfif; }
  [[nodiscard]] bool HasJfifAndExif() const { return m_HasJfif && HasExif(); }
  [[nodiscard]] const std::string& JfifSegment() const { return m_Jfif; }
  [[nodiscard]] const std::string& JfxxThumbnail() const { return m_JfxxThumbnail; }

  // EXIF data with at least one tag.
  [[nodiscard]] bool HasExif() const { return m_Exif && m_Exif->Count() > 0; }
  [[nodiscard]] bool HasXmp() const { return !m_Xmp.empty(); }
  [[nodiscard]] bool HasIptc() const { return m_Iptc && !m_Iptc->Empty(); }
  [[nodiscard]] bool HasComment() const { return !m_Comment.empty(); }

  [[nodiscard]] TExifData* ExifData() { return m_Exif.get(); }
  [[nodiscard]] const TExifData* ExifData() const { return m_Exif.get(); }
  // Replaces the EXIF data by a new, empty one (the file's old EXIF block is dropped on saving).
  TExifData& CreateExifData(bool bigEndian = true);
  [[nodiscard]] TIptcData* IptcData() { return m_Iptc.get(); }
  TIptcData& CreateIptcData();
  [[nodiscard]] const std::string& Xmp() const { return m_Xmp; }
  void SetXmp(std::string packet) { m_Xmp = std::move(packet); }
  [[nodiscard]] const std::string& Comment() const { return m_Comment; }
  void SetComment(std::string comment) { m_Comment = std::move(comment); }

  // Texts collected while reading or writing.
  [[nodiscard]] const std::vector<std::string>& Warnings() const { return m_Warnings; }

 private:
  void Reset();
  void LoadOpened(const TItemLocation& at, const std::string& name, IReadFile& file);
  [[noreturn]] void ThrowOpenFailure(const TItemLocation& at, const std::string& name, const TOsResult& r);
  // Where the file called `name` is reached: the location it was loaded from, or its path.
  [[nodiscard]] TItemLocation LocationOf(const std::string& name) const;
  // Where the walk over the segments stands: the position after the last segment read, whether
  // only SOI and APP0 segments came before, and whether the EXIF block can be patched in place.
  struct TJpegWalk {
    uint64_t Pos = 2;
    bool OnlyApp0 = true, ExifPatchable = false;
  };
  void ReadJpeg(IReadFile& stream, std::string_view probe, TJpegWalk walk);
  void WarnStrayBytes(const TJpegSegment& segment);
  [[nodiscard]] bool IsWanted(const TJpegSegment& segment) const;
  // One segment's payload; false when the reading stops after it.
  [[nodiscard]] bool ReadSegment(TByteView payload, const TJpegSegment& segment, TJpegWalk& walk);
  void ReadFrameHeader(TByteView payload);
  [[nodiscard]] bool ReadApp0(TByteView payload);
  [[nodiscard]] bool ReadApp1Segment(TByteView payload, const TJpegSegment& segment, TJpegWalk& walk);
  void ReadTiff(IReadFile& stream);
  void ReadApp1(std::string payload, uint64_t position);
  void ReadApp13(std::string_view payload);
  // The EXIF block read, updated where it lies (empty unless the data came from a block and is
  // saved into it).
  [[nodiscard]] std::optional<std::string> UpdatedExifBlock() const;
  struct TJpegLayout;
  struct TChangedSegments;
  [[nodiscard]] std::string BuildJpeg(std::string_view source, const std::optional<std::string>& updatedTiff);
  [[nodiscard]] static TJpegLayout SplitJpeg(std::string_view source);
  // The tags the EXIF standard requires of a JPEG's block that a new block lacks, from the image.
  void AddRequiredExifTags(std::string_view source, const std::vector<TJpegSegment>& segments);
  [[nodiscard]] std::optional<std::string> ChangedExifSegment(
      std::string_view source, const TJpegLayout& layout,
      const std::optional<std::string>& updatedTiff) const;
  [[nodiscard]] std::optional<std::string> ChangedXmpSegment() const;
  [[nodiscard]] std::optional<std::string> ChangedIptcSegment();
  [[nodiscard]] std::optional<std::string> ChangedCommentSegment() const;
  // `exifBlockAt` receives where the EXIF block (its TIFF header) lands in the result.
  [[nodiscard]] std::string AssembleJpeg(std::string_view source, const TJpegLayout& layout,
                                         const TChangedSegments& changed, uint64_t& exifBlockAt) const;
  void CheckPointersPastExif(std::string_view source, const TJpegLayout& layout, const std::string& out,
                             uint64_t exifBlockAt) const;
  // Whether saving that block changes nothing but values inside it that keep its size, with the
  // block where a rebuild would leave it.
  [[nodiscard]] bool PatchableInPlace(const std::string& tiff) const;
  // Writes such a change over the block in the file itself; false when the file no longer holds
  // the block read (the caller then rebuilds it).
  [[nodiscard]] bool PatchExifBlock(const std::string& name, const std::string& tiff);
  // PatchFileContents through the file kept open, else by name.
  [[nodiscard]] TOsResult Patch(const std::string& name, uint64_t offset, std::string_view expected,
                                std::string_view data, bool& matched);
  // Rebuilds the segments before the image data and puts them in place of the old ones; the image
  // data is left to the file system to copy. False when the file no longer holds them.
  [[nodiscard]] bool ReplaceHead(const std::string& name, const std::optional<std::string>& updatedTiff);
  [[nodiscard]] IFileSystem& Fs();

  uint32_t m_Kinds;
  IFileSystem* m_Fs;
  std::string m_FileName;
  TFileTime m_FileDate;
  uint64_t m_FileSize = 0;
  TImageFormat m_Format = TImageFormat::Unknown;
  int m_Width = 0, m_Height = 0;
  bool m_HasJfif = false;
  std::string m_Jfif, m_JfxxThumbnail;
  std::unique_ptr<TExifData> m_Exif;
  std::unique_ptr<TIptcData> m_Iptc;
  std::string m_Xmp, m_Comment;
  std::vector<std::string> m_Warnings;

  // What the file held when it was loaded: a save rewrites only what changed since.
  bool m_ExifReplaced = false;
  bool m_ExifSegmentRead = false;
  bool m_IptcSegmentRead = false;
  // The file loaded by name; where its EXIF block (the TIFF header) lies, and whether a rebuild
  // leaves it there (the segment follows SOI and APP0 segments only, and the segments reach the
  // image data); where the segments before the image data end (0: they do not reach it).
  std::string m_PatchableFile;
  TItemLocation m_LoadedAt;  // where m_PatchableFile was loaded from
  TFileId m_LoadedId;        // the identity of the file loaded, where the file system gave it
  std::unique_ptr<IPatchFile> m_OpenFile;   // of LoadFromFileToChange, until the save
  bool m_StopAfterExif = false;             // a load option of LoadFromFileToChange
  std::optional<TJpegWalk> m_WalkToResume;  // when the load stopped after the EXIF segment
  uint64_t m_ExifBlockPos = 0, m_ImageDataPos = 0;
  bool m_ExifBlockPatchable = false;
  bool m_ExifAfterApp0Only = false;  // the EXIF segment follows SOI and APP0 segments only
  bool m_SaveKeptFile = false;
  TIptcData m_LoadedIptc;
  std::string m_LoadedXmp, m_LoadedComment;
};

}  // namespace fennrow
