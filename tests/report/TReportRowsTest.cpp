#include <gtest/gtest.h>

#include <clocale>

#include "i18n/UMessages.h"
#include "report/UDisplayDateCodec.h"
#include "report/UReportRows.h"

namespace fennrow {
namespace {

TLogData FileRow(const std::string& folder, const std::string& name, TDateTime created, bool success = true) {
  TLogData row;
  row.Folder = folder;
  row.NameBefore = name;
  row.NameAfter = name;
  row.Success = success;
  row.AttributesBefore = "--A---";
  row.AttributesAfter = "R-A---";
  row.CreatedBefore = FormatDisplayDateTime(created);
  row.CreatedAfter = FormatDisplayDateTime(created + 1);
  row.ModifiedBefore = row.ModifiedAfter = FormatDisplayDateTime(created);
  row.AccessedBefore = row.AccessedAfter = FormatDisplayDateTime(created);
  return row;
}

std::vector<std::string> Column(const TReportRows& rows, int column) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < rows.SuccessCount(); ++i) texts.push_back(rows.SuccessText(i, column));
  return texts;
}

TEST(TReportRows, GivesEveryColumnOfAFileRowTheTextItCameWith) {
  TReportRows rows;
  TLogData row = FileRow("/data/photos", "img.JPG", EncodeDateTime(2024, 3, 9, 7, 5, 1));
  row.NameAfter = "img.jpg";
  row.PhotoBefore = FormatDisplayDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6));
  row.PhotoAfter = FormatDisplayDateTime(EncodeDateTime(2002, 2, 3, 4, 5, 6));
  ASSERT_TRUE(rows.Add(row));

  const std::vector<std::string> expected = {"img.JPG",           "img.jpg",          "/data/photos",
                                             "File",              "--A---",           "R-A---",
                                             row.CreatedBefore,   row.CreatedAfter,   row.ModifiedBefore,
                                             row.ModifiedAfter,   row.AccessedBefore, row.AccessedAfter,
                                             row.PhotoBefore,     row.PhotoAfter};
  for (int column = 0; column < SuccessColumnCount; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(rows.SuccessText(0, column), expected[column]);
  }
  EXPECT_EQ(rows.SuccessLine(0).find("img.JPG\timg.jpg\t/data/photos\tFile\t--A---\tR-A---\t"), 0u);
}

TEST(TReportRows, NamesAFolderByItsLastComponentAndPlacesItInItsParent) {
  TReportRows rows;
  TLogData folder = FileRow("/mnt/Photos/2024", "", EncodeDateTime(2024, 1, 1));
  folder.IsFolder = true;
  folder.NameBefore = folder.NameAfter = "";
  TLogData failed = folder;
  failed.Success = false;
  failed.Folder = "/mnt/Photos/2024/";
  TLogData top = folder;
  top.Folder = "/top";
  ASSERT_TRUE(rows.Add(folder));
  ASSERT_TRUE(rows.Add(failed));
  ASSERT_TRUE(rows.Add(top));

  EXPECT_EQ(rows.SuccessText(0, 0), "2024");
  EXPECT_EQ(rows.SuccessText(0, 1), "2024");
  EXPECT_EQ(rows.SuccessText(0, 2), "/mnt/Photos");
  EXPECT_EQ(rows.SuccessText(0, 3), "Folder");
  EXPECT_EQ(rows.SuccessText(0, 12), "");
  EXPECT_EQ(rows.FailureText(0, 0), "2024");
  EXPECT_EQ(rows.FailureText(0, 1), "/mnt/Photos");
  EXPECT_EQ(rows.SuccessText(1, 0), "top");
  EXPECT_EQ(rows.SuccessText(1, 2), "/");
}

TEST(TReportRows, KeepsTextsThatAreNotInTheCompactFormUnchanged) {
  TReportRows rows;
  TLogData row = FileRow("/d", "a", EncodeDateTime(2020, 5, 6));
  row.CreatedBefore = "not a date";
  row.ModifiedAfter = "31/31/31 25:00:00";
  row.AttributesAfter = "??????";
  row.AttributesBefore = "";
  ASSERT_TRUE(rows.Add(row));
  EXPECT_EQ(rows.SuccessText(0, 6), "not a date");
  EXPECT_EQ(rows.SuccessText(0, 9), "31/31/31 25:00:00");
  EXPECT_EQ(rows.SuccessText(0, 5), "??????");
  EXPECT_EQ(rows.SuccessText(0, 4), "");
}

TEST(TReportRows, SortsDatesChronologicallyWithUndatedRowsFirstAscending) {
  TReportRows rows;
  const TDateTime d2019 = EncodeDateTime(2019, 12, 31, 23, 0, 0);
  const TDateTime d2020 = EncodeDateTime(2020, 1, 2, 8, 0, 0);
  const TDateTime d1995 = EncodeDateTime(1995, 6, 1, 12, 0, 0);
  TLogData undated = FileRow("/d", "undated", d2019);
  undated.CreatedAfter.clear();
  TLogData text = FileRow("/d", "text", d2019);
  text.CreatedAfter = "unknown";
  ASSERT_TRUE(rows.Add(FileRow("/d", "b2020", d2020)));
  ASSERT_TRUE(rows.Add(undated));
  ASSERT_TRUE(rows.Add(FileRow("/d", "c1995", d1995)));
  ASSERT_TRUE(rows.Add(text));
  ASSERT_TRUE(rows.Add(FileRow("/d", "a2019", d2019)));

  const int createdAfter = static_cast<int>(TSuccessColumn::CreatedAfter);
  rows.ClickSuccessColumn(createdAfter);
  EXPECT_EQ(rows.SuccessSort().Column, createdAfter);
  EXPECT_TRUE(rows.SuccessSort().Ascending);
  // Texts that are no date-time compare as texts among themselves ("" < "unknown").
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"undated", "text", "c1995", "a2019", "b2020"}));

  rows.ClickSuccessColumn(createdAfter);
  EXPECT_FALSE(rows.SuccessSort().Ascending);
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"b2020", "a2019", "c1995", "text", "undated"}));

  rows.ClickSuccessColumn(0);
  EXPECT_TRUE(rows.SuccessSort().Ascending);
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"a2019", "b2020", "c1995", "text", "undated"}));
}

TEST(TReportRows, SortsDatesBefore1900Chronologically) {
  // Day counts before 1899-12-30 add the time of day to a day counted back: raw values misorder them.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  TReportRows rows;
  for (const auto& [name, value] : {std::pair{"evening", EncodeDateTime(1899, 12, 29, 18, 0, 0)},
                                    std::pair{"morning", EncodeDateTime(1899, 12, 29, 6, 0, 0)},
                                    std::pair{"day before", EncodeDateTime(1899, 12, 28, 12, 0, 0)}}) {
    TLogData row = FileRow("/d", name, value);
    row.CreatedAfter = FormatDisplayDateTime(value);
    ASSERT_TRUE(rows.Add(row));
  }
  rows.SortSuccess(static_cast<int>(TSuccessColumn::CreatedAfter), true);
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"day before", "morning", "evening"}));
}

TEST(TReportRows, SortsTextsIgnoringLetterCaseAlsoBeyondAscii) {
  TReportRows rows;
  for (const char* name : {"b.txt", "Ä.txt", "A.txt", "ä2.txt", "a1.txt", "B0.txt"}) {
    ASSERT_TRUE(rows.Add(FileRow("/d", name, 1000)));
  }
  rows.SortSuccess(0, true);
  EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"A.txt", "a1.txt", "b.txt", "B0.txt", "Ä.txt", "ä2.txt"}));
  // Rows that arrive after a sort are shown at the end.
  ASSERT_TRUE(rows.Add(FileRow("/d", "0.txt", 1000)));
  EXPECT_EQ(rows.SuccessText(6, 0), "0.txt");
}

TEST(TReportRows, SortsTheFailureListAndStartsEmptyOnANewRun) {
  TReportRows rows;
  rows.ClickFailureColumn(0);  // nothing to sort: the state stays
  EXPECT_EQ(rows.FailureSort().Column, -1);
  ASSERT_TRUE(rows.Add(FileRow("/z", "one", 1000, false)));
  ASSERT_TRUE(rows.Add(FileRow("/a", "two", 1000, false)));
  rows.ClickFailureColumn(1);
  EXPECT_EQ(rows.FailureText(0, 0), "two");
  EXPECT_EQ(rows.FailureLine(1), "one\t/z");

  rows.ReportProgress({}, TRunState::Prepared);
  EXPECT_EQ(rows.FailureCount(), 0u);
  EXPECT_EQ(rows.FailureSort().Column, -1);
  rows.ReportProgress(FileRow("/a", "three", 1000, true), TRunState::CancelRequested);
  rows.ReportProgress(FileRow("/a", "four", 1000, true), TRunState::Finishing);
  EXPECT_EQ(rows.SuccessCount(), 1u);
}

TEST(TReportRows, KeepsEachRowsReasonThroughSortingButNotInItsLine) {
  TReportRows rows;
  TLogData row = FileRow("/d", "b.jpg", 1000);
  row.Reason = "photo has no date; PhotoAddExif is off";
  ASSERT_TRUE(rows.Add(row));
  ASSERT_TRUE(rows.Add(FileRow("/d", "a.jpg", 1000)));
  row = FileRow("/d", "z.txt", 1000, false);
  row.Reason = "the volume cannot store the requested creation time";
  ASSERT_TRUE(rows.Add(row));
  row.NameBefore = row.NameAfter = "y.txt";
  ASSERT_TRUE(rows.Add(row));  // the same reason again

  rows.ClickSuccessColumn(0);
  rows.ClickFailureColumn(0);
  EXPECT_EQ(rows.SuccessText(0, 0), "a.jpg");
  EXPECT_EQ(rows.SuccessReason(0), "");
  EXPECT_EQ(rows.SuccessReason(1), "photo has no date; PhotoAddExif is off");
  EXPECT_EQ(rows.FailureReason(0), "the volume cannot store the requested creation time");
  EXPECT_EQ(rows.FailureReason(1), "the volume cannot store the requested creation time");
  EXPECT_EQ(rows.FailureReason(2), "");  // past the end
  EXPECT_EQ(rows.FailureLine(0), "y.txt\t/d");
  EXPECT_EQ(rows.SuccessLine(1).find("PhotoAddExif"), std::string::npos);
}

TEST(TReportRows, TakesTheTypeTextFromTheCatalogue) {
  TMessageCatalogue messages;
  messages.LoadFromText("[Misc]\nMSG_RSFileType=Datei\n[REP_Form]\nREP_Form.MN_SuccessList.Column[3].Caption=Typ\n");
  TReportRows rows(&messages);
  ASSERT_TRUE(rows.Add(FileRow("/d", "a", 1000)));
  EXPECT_EQ(rows.SuccessText(0, 3), "Datei");
  EXPECT_EQ(SuccessCaptions(messages)[3], "Typ");
  EXPECT_EQ(SuccessCaptions(messages)[0], "Name - Before");
}

TEST(TDisplayDateCodec, ReadsBackWhatTheDisplayFormatWrote) {
  for (const char* locale : {"C", "de_DE.UTF-8", "en_US.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    SCOPED_TRACE(locale);
    TDisplayDateCodec codec;
    for (TDateTime value : {EncodeDateTime(2024, 12, 31, 23, 59, 59), EncodeDateTime(1980, 1, 1),
                            EncodeDateTime(2068, 7, 4, 1, 2, 3), EncodeDateTime(1601, 1, 1, 0, 0, 1)}) {
      const std::string text = FormatDisplayDateTime(value);
      TDateTime decoded = 0;
      ASSERT_TRUE(codec.TryDecode(text, decoded)) << text;
      EXPECT_EQ(codec.Encode(decoded), text);
    }
    TDateTime ignored = 0;
    EXPECT_FALSE(codec.TryDecode("", ignored));
    EXPECT_FALSE(codec.TryDecode("12/20/26 24:00:00", ignored));
  }
  std::setlocale(LC_ALL, "");
}

}  // namespace
}  // namespace fennrow
