#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "core/UPaths.h"
#include "item/UProcessResult.h"
#include "i18n/UMessages.h"
#include "report/UReportExport.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

class ReportExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    m_Result.StartTime = EncodeDateTime(2026, 12, 15, 10, 40, 0);
    m_Result.EndTime = EncodeDateTime(2026, 12, 15, 10, 42, 5);
    m_Request.Folder = m_Dir.Str();
    m_Request.SummaryLines = &m_Summary;
    m_Request.Rows = &m_Rows;
    m_Request.Result = &m_Result;
    m_Request.Moment = EncodeDateTime(2026, 12, 15, 10, 43, 0);
  }
  void TearDown() override { std::setlocale(LC_ALL, ""); }

  void AddRows() {
    TLogData row;
    row.Folder = "/data";
    row.NameBefore = row.NameAfter = "é.jpg";
    row.Success = true;
    row.AttributesBefore = row.AttributesAfter = "--A---";
    ASSERT_TRUE(m_Rows.Add(row));
    row.Success = false;
    ASSERT_TRUE(m_Rows.Add(row));
  }

  [[nodiscard]] std::string PathOf(const char* title) const {
    return m_Dir.Child(FileNameStamp(m_Request.Moment) + " - " + title + ".txt");
  }

  test::TTempDir m_Dir;
  TProcessResult m_Result;
  TReportRows m_Rows;
  std::vector<std::string> m_Summary = {"", "Processing started: 10:40:00", "", "Processing summary:"};
  TExportRequest m_Request;
};

TEST_F(ReportExportTest, WritesThreeFilesWithOneStampHeadersAndTabSeparatedRows) {
  AddRows();
  const TExportOutcome outcome = ExportReports(m_Request);
  ASSERT_TRUE(outcome.Ok) << outcome.Error.Describe();
  ASSERT_EQ(outcome.Files.size(), 3u);
  EXPECT_EQ(outcome.Files[0], PathOf("FW Summary"));
  EXPECT_EQ(outcome.Files[1], PathOf("FW Success"));
  EXPECT_EQ(outcome.Files[2], PathOf("FW Failure"));
  EXPECT_EQ(FileNameStamp(m_Request.Moment), "121526 104300");

  const std::string summary = test::ReadFile(outcome.Files[0]);
  EXPECT_NE(summary.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(Split(summary), (std::vector<std::string>{
                                "# Fennrow - FW Summary.txt",
                                "# Start Date 12/15/26 - Start Time 10:40:00",
                                "# End Date 12/15/26 - End Time 10:42:05",
                                "",
                                "Processing started: 10:40:00",
                                "",
                                "Processing summary:",
                            }));
  const std::vector<std::string> success = Split(test::ReadFile(outcome.Files[1]));
  ASSERT_EQ(success.size(), 6u);
  EXPECT_EQ(success[0], "# Fennrow - FW Success.txt");
  EXPECT_EQ(success[3], "");
  EXPECT_EQ(success[4].substr(0, 27), "Name - Before\tName - After\t");
  EXPECT_EQ(success[5], "é.jpg\té.jpg\t/data\tFile\t--A---\t--A---\t\t\t\t\t\t\t\t");
  EXPECT_EQ(Split(test::ReadFile(outcome.Files[2])),
            (std::vector<std::string>{"# Fennrow - FW Failure.txt", "# Start Date 12/15/26 - Start Time 10:40:00",
                                      "# End Date 12/15/26 - End Time 10:42:05", "", "Name\tFolder",
                                      "é.jpg\t/data"}));
  EXPECT_EQ(outcome.Message, "The following reports were generated:\r\r121526 104300 - FW Summary.txt\r"
                             "121526 104300 - FW Success.txt\r121526 104300 - FW Failure.txt");
}

TEST_F(ReportExportTest, WithoutHeaderTheListsStartWithTheirCaptions) {
  AddRows();
  m_Request.ExportHeader = false;
  m_Request.FailureCaptions = {"Nom", "Dossier"};
  const TExportOutcome outcome = ExportReports(m_Request);
  ASSERT_TRUE(outcome.Ok);
  EXPECT_EQ(Split(test::ReadFile(outcome.Files[0]))[1], "Processing started: 10:40:00");
  const std::string success = test::ReadFile(outcome.Files[1]);
  EXPECT_EQ(success.rfind("Name - Before\tName - After\tFolder\tType\tAttributes - Before\t", 0), 0u);
  EXPECT_EQ(test::ReadFile(outcome.Files[2]), "Nom\tDossier\r\né.jpg\t/data\r\n");
}

TEST_F(ReportExportTest, WithoutRowsOnlyTheSummaryIsWritten) {
  const TExportOutcome outcome = ExportReports(m_Request);
  ASSERT_TRUE(outcome.Ok);
  EXPECT_EQ(outcome.Files, (std::vector<std::string>{PathOf("FW Summary")}));
  EXPECT_EQ(outcome.Message, "The following reports were generated:\r\r121526 104300 - FW Summary.txt");
  EXPECT_FALSE(std::filesystem::exists(PathOf("FW Success")));
}

TEST_F(ReportExportTest, ReplacesAnEarlierExportButNeverAnUnrelatedFile) {
  AddRows();
  for (bool header : {true, false}) {
    SCOPED_TRACE(header);
    m_Request.ExportHeader = header;
    ASSERT_TRUE(ExportReports(m_Request).Ok);
    m_Summary.push_back("second export");
    const TExportOutcome again = ExportReports(m_Request);  // the same second: the same names
    ASSERT_TRUE(again.Ok) << again.Error.Describe();
    EXPECT_NE(test::ReadFile(again.Files[0]).find("second export"), std::string::npos);
  }

  test::WriteFile(PathOf("FW Success"), "my own notes\r\n");
  const TExportOutcome refused = ExportReports(m_Request);
  EXPECT_FALSE(refused.Ok);
  EXPECT_EQ(refused.Error.Code, oserr::FileExists);
  EXPECT_EQ(refused.ErrorPath, PathOf("FW Success"));
  EXPECT_EQ(refused.Files.size(), 1u);  // the summary before it stays written
  EXPECT_EQ(test::ReadFile(PathOf("FW Success")), "my own notes\r\n");
}

TEST_F(ReportExportTest, ATranslatedTitleNeverLeadsOutOfTheExportFolder) {
  TMessageCatalogue messages;
  messages.LoadFromText("[Misc]\nMSG_RSLogNameSummary=../../Summary\n");
  std::filesystem::create_directories(m_Dir.Path() / "a" / "b");
  m_Request.Folder = m_Dir.Child("a/b");
  const TExportOutcome outcome = ExportReports(m_Request, &messages);
  ASSERT_TRUE(outcome.Ok) << outcome.Error.Describe();
  ASSERT_EQ(outcome.Files.size(), 1u);
  EXPECT_EQ(outcome.Files[0], m_Dir.Child("a/b/" + FileNameStamp(m_Request.Moment) + " - .._.._Summary.txt"));
  EXPECT_TRUE(std::filesystem::exists(outcome.Files[0]));
  EXPECT_EQ(test::ReadFile(outcome.Files[0]).rfind("# Fennrow - ../../Summary.txt\r\n", 0), 0u);
}

TEST_F(ReportExportTest, AFolderThatCannotBeWrittenEndsTheExportWithItsError) {
  m_Request.Folder = m_Dir.Child("missing");
  const TExportOutcome outcome = ExportReports(m_Request);
  EXPECT_FALSE(outcome.Ok);
  EXPECT_FALSE(outcome.Error.Ok());
  EXPECT_TRUE(outcome.Files.empty());
  EXPECT_TRUE(outcome.Message.empty());
}

}  // namespace
}  // namespace fennrow
