// The file-system side of TImgInfo, apart so that in-memory use needs no file system.
#include "metadata/UImgInfo.h"

namespace fennrow {

IFileSystem& TImgInfo::Fs() {
  return m_Fs ? *m_Fs : SystemFileSystem();
}

void TImgInfo::LoadFromFile(const std::string& name) {
  LoadFromFileAt(TItemLocation::ByPath(name), name);
}

void TImgInfo::LoadFromFileAt(const TItemLocation& at, const std::string& name) {
  std::unique_ptr<IReadFile> file;
  TOsResult r = Fs().OpenReadAt(at, file);
  if (!r) ThrowOpenFailure(at, name, r);
  LoadOpened(at, name, *file);
}

void TImgInfo::LoadFromOpenFile(const std::string& name, IReadFile& file) {
  LoadOpened(TItemLocation::ByPath(name), name, file);
}

void TImgInfo::ThrowOpenFailure(const TItemLocation& at, const std::string& name, const TOsResult& r) {
  TFindData found;
  // A folder cannot be opened as a file either; it is not found as one.
  if (r.Code == oserr::FileNotFound || r.Code == oserr::PathNotFound ||
      (r.Code != oserr::ItemChanged &&
       (!Fs().FindItemAt(at, found).Ok() || (found.Attributes & attr::Directory)))) {
    throw EExif(FormatText("File \"%s\" not found.", name.c_str()));
  }
  throw EExif(FormatText("Cannot open file \"%s\": %s", name.c_str(), r.Describe().c_str()));
}

void TImgInfo::LoadFromFileToChange(const std::string& name) {
  LoadFromFileToChangeAt(TItemLocation::ByPath(name), name);
}

void TImgInfo::LoadFromFileToChangeAt(const TItemLocation& at, const std::string& name) {
  std::unique_ptr<IPatchFile> file;
  TOsResult r = Fs().OpenPatchAt(at, file);
  if (r.Code == oserr::ItemChanged) ThrowOpenFailure(at, name, r);
  if (!r || !file) {
    LoadFromFileAt(at, name);
    return;
  }
  m_StopAfterExif = m_Kinds == mdkind::Exif;
  try {
    LoadOpened(at, name, *file);
  } catch (...) {
    m_StopAfterExif = false;
    throw;
  }
  m_StopAfterExif = false;
  m_OpenFile = std::move(file);
}

bool TImgInfo::ResumeToChange(const std::string& name, IFileSystem* fileSystem, const TFileTime* modified) {
  return name == m_PatchableFile && ResumeToChangeAt(TItemLocation::ByPath(name), name, fileSystem, modified);
}

bool TImgInfo::ResumeToChangeAt(const TItemLocation& at, const std::string& name, IFileSystem* fileSystem,
                                const TFileTime* modified) {
  if (m_Kinds != mdkind::Exif || !IsJpeg() || m_OpenFile || m_WalkToResume || m_PatchableFile.empty())
    return false;
  IFileSystem* loadedWith = m_Fs;
  m_Fs = fileSystem;
  std::unique_ptr<IPatchFile> file;
  TFileTime now;
  if (!Fs().OpenPatchAt(at, file).Ok() || !file || (m_LoadedId.Known() && !(file->Id() == m_LoadedId)) ||
      !file->ModifiedTime(now) || now != (modified ? *modified : m_FileDate) || file->Size() != m_FileSize) {
    m_Fs = loadedWith;
    return false;
  }
  // As a load that stops after the EXIF segment leaves it: the same file always gets the same
  // write, whichever load made the data.
  m_ExifBlockPatchable = m_ExifAfterApp0Only;
  m_OpenFile = std::move(file);
  m_FileName = m_PatchableFile = name;
  m_LoadedAt = at;
  return true;
}

void TImgInfo::LoadOpened(const TItemLocation& at, const std::string& name, IReadFile& file) {
  if (!file.ModifiedTime(m_FileDate)) {
    TFindData found;
    if (!Fs().FindItemAt(at, found).Ok()) throw EExif(FormatText("File \"%s\" not found.", name.c_str()));
    m_FileDate = found.Modified;
  }
  m_FileName = name;
  m_FileSize = file.Size();
  LoadFromStream(file);
  m_PatchableFile = name;
  m_LoadedAt = at;
  m_LoadedId = file.Id();
}

TItemLocation TImgInfo::LocationOf(const std::string& name) const {
  return !m_PatchableFile.empty() && name == m_PatchableFile ? m_LoadedAt : TItemLocation::ByPath(name);
}

bool TImgInfo::ReplaceHead(const std::string& name, const std::optional<std::string>& updatedTiff) {
  std::unique_ptr<IReadFile> opened;
  IReadFile* file = m_OpenFile.get();
  if (!file && Fs().OpenReadAt(LocationOf(name), opened).Ok()) file = opened.get();
  if (!file) return false;
  if (m_WalkToResume) {  // the load stopped after the EXIF segment: find where the image data begins
    const TJpegWalk walk = *m_WalkToResume;
    m_WalkToResume.reset();
    ReadJpeg(*file, {}, walk);
  }
  if (m_ImageDataPos == 0) return false;
  std::string head(static_cast<size_t>(m_ImageDataPos), '\0');
  size_t got = 0;
  if (!file->ReadAt(0, head.data(), head.size(), got).Ok() || got != head.size()) return false;
  opened.reset();
  std::string out = BuildJpeg(head, updatedTiff);
  if (out == head) return true;
  bool matched = false;
  TOsResult r = Patch(name, 0, head, out, matched);
  if (!r) throw EExif(FormatText("Cannot write file \"%s\": %s", name.c_str(), r.Describe().c_str()));
  return matched;
}

TOsResult TImgInfo::Patch(const std::string& name, uint64_t offset, std::string_view expected,
                          std::string_view data, bool& matched) {
  if (!m_OpenFile) return Fs().PatchFileContentsAt(LocationOf(name), offset, expected, data, matched);
  TOsResult r = m_OpenFile->Patch(offset, expected, data, matched);
  m_SaveKeptFile = r.Ok() && matched && m_OpenFile->PatchedInPlace();
  m_OpenFile.reset();  // after a rewrite it is the old file's
  return r;
}

bool TImgInfo::PatchExifBlock(const std::string& name, const std::string& tiff) {
  if (tiff == m_Exif->Source()->Block) {  // nothing to write
    m_SaveKeptFile = true;
    return true;
  }
  bool matched = false;
  TOsResult r = Patch(name, m_ExifBlockPos, m_Exif->Source()->Block, tiff, matched);
  if (!r && (r.Code == oserr::FileNotFound || r.Code == oserr::PathNotFound)) {
    throw EExif(FormatText("File \"%s\" providing the image data does not exist.", name.c_str()));
  }
  if (!r) throw EExif(FormatText("Cannot write file \"%s\": %s", name.c_str(), r.Describe().c_str()));
  return matched;
}

void TImgInfo::SaveToFile(const std::string& name, const std::string& imageSource) {
  m_SaveKeptFile = false;
  const std::string source = imageSource.empty() ? m_FileName : imageSource;
  if (source.empty()) {
    throw EExif(
        "The metadata structure is not linked to an image. Specify the name of the file providing the image "
        "data.");
  }
  // A change of values that keeps the block's size gives the file back with only those bytes
  // different: they are written where they lie, and nothing else is read or copied.
  if (name == source && name == m_PatchableFile && IsJpeg()) {
    const std::optional<std::string> tiff = UpdatedExifBlock();
    if (tiff && PatchableInPlace(*tiff) && PatchExifBlock(name, *tiff)) return;
    if ((m_ImageDataPos > 0 || m_WalkToResume) && ReplaceHead(name, tiff)) return;
  }
  m_OpenFile.reset();
  const TItemLocation sourceAt = LocationOf(source);
  TFindData found;
  if (!Fs().FindItemAt(sourceAt, found).Ok()) {
    throw EExif(FormatText("File \"%s\" providing the image data does not exist.", source.c_str()));
  }
  // Read in one piece into a buffer of the file's size; a file that grows meanwhile is refused
  // rather than cut short.
  std::string bytes;
  std::unique_ptr<IReadFile> file;
  TOsResult r = Fs().OpenReadAt(sourceAt, file);
  if (r.Ok()) {
    bytes.resize(static_cast<size_t>(file->Size()));
    size_t got = 0, more = 0;
    char probe = 0;
    r = file->ReadAt(0, bytes.data(), bytes.size(), got);
    if (r.Ok() && (got != bytes.size() || !file->ReadAt(bytes.size(), &probe, 1, more).Ok() || more != 0)) {
      r = TOsResult::Failure(oserr::ReadFault, 0, "read");
    }
  }
  if (!r.Ok()) throw EExif(FormatText("Cannot read file \"%s\": %s", source.c_str(), r.Describe().c_str()));

  TImageFormat format = m_Format;
  if (format == TImageFormat::Unknown) {
    TByteView head(bytes);
    if (head.StartsWith(0, "\xFF\xD8")) {
      format = TImageFormat::Jpeg;
    } else if (head.StartsWith(0, std::string_view("II\x2A\x00", 4)) ||
               head.StartsWith(0, std::string_view("MM\x00\x2A", 4))) {
      format = TImageFormat::Tiff;
    } else {
      throw EExif(
          "The metadata structure cannot be saved because the file format of the receiving file is not known "
          "or not "
          "supported.");
    }
  }
  if (format == TImageFormat::Tiff)
    throw EExif(FormatText("Writing of %s files not yet implemented.", "TIFF"));
  if (format != TImageFormat::Jpeg) throw EExif("Image format not supported.");

  // Assembled completely in memory first: any error leaves the file as it was.
  std::string out = BuildJpeg(bytes);
  TFindData target;
  bool exists = name == source || Fs().FindItem(name, target).Ok();
  if (exists && name == source && out == bytes) return;
  r = exists ? Fs().ReplaceFileContentsAt(LocationOf(name), out) : platform::WriteFileAtomic(name, out);
  if (!r.Ok()) throw EExif(FormatText("Cannot write file \"%s\": %s", name.c_str(), r.Describe().c_str()));
}

}  // namespace fennrow
