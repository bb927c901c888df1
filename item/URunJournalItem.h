#pragma once
// The run journal's side of one item's write (see TItemData::Write): the record before the
// item's first change, the photo's original before its date is written, the record after.

namespace fennrow {

class TItemData;

// False when the run's journal could not take the record: the item is then left untouched, with
// the reason noted. True without a journal.
[[nodiscard]] bool JournalBefore(TItemData& item);
// Just before the photo writer changes the file: its date tags as the writer found them, and
// the whole original file when the write changes the EXIF block's layout (a tag or a block added,
// a date tag without room for a date text), which the tags alone cannot give back. False,
// with the reason, when the journal could not keep them: the photo is then not written.
[[nodiscard]] bool JournalPhotoOriginal(TItemData& item);
// Once the write and any rollback are over.
void JournalAfter(TItemData& item, bool succeeded);

}  // namespace fennrow
