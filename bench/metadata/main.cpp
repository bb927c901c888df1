// Sets the three photo dates of every JPEG in a folder, the way a date change of the program does
// it: load the EXIF data (the photo kept open), set DateTimeOriginal, DateTimeDigitized and
// DateTime, save.
//   fennrow_bench_metadata DIR          sets the dates
//   fennrow_bench_metadata read DIR     only reads DateTimeOriginal
// Prints: seconds, files changed (or read), files that failed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/UDateTime.h"
#include "core/UPlatform.h"
#include "metadata/UImgInfo.h"

int main(int argc, char** argv) {
  using namespace fennrow;
  const bool readOnly = argc == 3 && std::string(argv[1]) == "read";
  if (argc != 2 && !readOnly) {
    std::fprintf(stderr, "usage: fennrow_bench_metadata [read] DIR\n");
    return 2;
  }
  const std::string folder = argv[argc - 1];
  IFileSystem& fs = SystemFileSystem();
  auto start = std::chrono::steady_clock::now();

  std::vector<std::string> files;
  std::unique_ptr<IFolderEnum> list;
  if (!fs.OpenFolderNames(folder, list).Ok()) {
    std::fprintf(stderr, "cannot list %s\n", folder.c_str());
    return 1;
  }
  TFindData entry;
  while (list->Next(entry).Ok()) {
    if (!(entry.Attributes & attr::Directory)) files.push_back(folder + "/" + entry.Name);
  }
  std::sort(files.begin(), files.end());

  const TDateTime date = EncodeDateTime(2019, 7, 14, 21, 5, 9);
  int changed = 0, failed = 0;
  for (const std::string& file : files) {
    try {
      // Reading takes every kind of metadata, as the program's scan does; the change only the EXIF
      // data, as its photo-date writer does.
      TImgInfo info(readOnly ? mdkind::Default : mdkind::Exif);
      if (readOnly) {
        info.LoadFromFile(file);
      } else {
        info.LoadFromFileToChange(file);
      }
      if (!info.IsJpeg()) continue;
      if (readOnly) {
        const TTag* tag = info.HasExif() ? info.ExifData()->TagByName("DateTimeOriginal") : nullptr;
        changed += tag && tag->AsDateTime() != 0;
        continue;
      }
      TExifData& exif = info.HasExif() ? *info.ExifData() : info.CreateExifData();
      for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
        exif.AddTagByName(name)->SetDateTime(date);
      }
      info.SaveToFile(file);
      ++changed;
    } catch (const EExif& e) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
      ++failed;
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %d %d\n", elapsed.count(), changed, failed);
  return failed == 0 ? 0 : 1;
}
