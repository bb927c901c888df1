#pragma once
// Shared by the date-computation tests: a context with items built in memory, a date shorthand
// and the log capture.

#include <memory>
#include <string>
#include <vector>

#include "app/UAppContext.h"
#include "item/UItemData.h"
#include "support/ULogCapture.h"

namespace fennrow::test {

inline TDateTime D(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s);
}

// A context whose items are filled in directly (no disk).
class TItemBench {
 public:
  TItemBench() {
    Context.RunData.ProcessedCount = 0;
    Context.RunData.SequenceValue = Context.Profile.DateTime.SequenceValue;
  }

  TItemData& File(const std::string& path = "/d/file.txt") { return Make(path, true); }
  TItemData& Folder(const std::string& path = "/d/folder") { return Make(path, false); }
  // A JPEG file; hasPhotoDate gives it the photo value of Photo().
  TItemData& Photo(bool hasPhotoDate, const std::string& path = "/d/img.jpg") {
    TItemData& item = Make(path, true);
    item.IsPhoto = true;
    item.HasPhotoDate = hasPhotoDate;
    if (!hasPhotoDate) item.Current.Photo = item.Original.Photo = StartTime();
    return item;
  }

  TDateTimeProfile& Dt() { return Context.Profile.DateTime; }

  static TDateTime Created() { return EncodeDateTime(2010, 3, 10, 10, 11, 12); }
  static TDateTime Modified() { return EncodeDateTime(2011, 4, 20, 13, 14, 15); }
  static TDateTime Accessed() { return EncodeDateTime(2012, 5, 30, 16, 17, 18); }
  static TDateTime PhotoDate() { return EncodeDateTime(2009, 8, 31, 19, 20, 21); }

  TAppContext Context;

 private:
  TItemData& Make(const std::string& path, bool isFile) {
    m_Items.push_back(std::make_unique<TItemData>(&Context));
    TItemData& item = *m_Items.back();
    item.Current.Path = path;
    item.Current.Attributes = isFile ? attr::Archive : attr::Directory;
    item.Current.Created = Created();
    item.Current.Modified = Modified();
    item.Current.Accessed = Accessed();
    item.Current.Photo = PhotoDate();
    item.IsFile = isFile;
    item.Original = item.Current;
    return item;
  }

  std::vector<std::unique_ptr<TItemData>> m_Items;
};

}  // namespace fennrow::test
