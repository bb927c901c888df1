#include <gtest/gtest.h>

#include <clocale>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "i18n/UMessages.h"
#include "report/USummaryLog.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

class SummaryLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_Context.Scope.Add("/data/a.txt", true, 1));
    m_Context.Result.StartTime = EncodeDateTime(2026, 3, 12, 10, 15, 0);
    m_Context.Result.EndTime = EncodeDateTime(2026, 3, 12, 10, 15, 12);
  }

  TLogData Row(const std::string& name, bool success) {
    TLogData row;
    row.Folder = "/data";
    row.NameBefore = row.NameAfter = name;
    row.Success = success;
    return row;
  }

  void Item(const TLogData& row) {
    if (row.Success) {
      ++m_Context.Result.FilesSucceeded;
    } else {
      ++m_Context.Result.FilesFailed;
    }
    m_Log.LogInformation(row, TRunState::Processing);
  }

  TAppContext m_Context;
  TReportRows m_Rows;
  uint64_t m_Now = 1000;
  TSummaryLog m_Log{m_Context, &m_Rows, nullptr, [this] { return m_Now; }};
};

TEST_F(SummaryLogTest, ASingleFailedFileGivesItsLineAndTheSummary) {
  std::setlocale(LC_ALL, "C");
  m_Context.Profile.ReadOnly = 1;
  m_Log.LogInformation({}, TRunState::Prepared);
  Item(Row("a.txt", false));
  m_Log.LogInformation({}, TRunState::Finishing);
  std::setlocale(LC_ALL, "");

  const std::vector<std::string> expected = {
      "",
      "Processing started: 10:15:00",
      "",
      "/data/a.txt failed",
      "",
      "Processing summary:",
      "",
      "1 file(s) analysed",
      "0 file(s) excluded",
      "0 file(s) modified",
      "1 file(s) failed",
      "",
      "0 folder(s) analysed",
      "0 folder(s) excluded",
      "0 folder(s) modified",
      "0 folder(s) failed",
      "",
      "Selected files and folders",
      "",
      "/data/a.txt",
      "",
      "Processing ended: 10:15:12 (00:00:12)",
  };
  EXPECT_EQ(m_Log.Lines(), expected);
  EXPECT_FALSE(m_Log.ProgressVisible());
  EXPECT_EQ(m_Rows.FailureCount(), 1u);
}

TEST_F(SummaryLogTest, EndsAFailureLineInItsReasonWhenAsked) {
  for (bool reasons : {false, true}) {
    SCOPED_TRACE(reasons);
    m_Log.ShowReasons = reasons;
    m_Log.LogInformation({}, TRunState::Prepared);
    TLogData row = Row("c.txt", false);
    row.Reason = "setting the attributes failed:\ta\nb";
    Item(row);
    Item(Row("d.txt", false));
    const std::vector<std::string>& lines = m_Log.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], reasons ? "/data/c.txt failed: setting the attributes failed:\\ta\\nb" : "/data/c.txt failed");
    EXPECT_EQ(lines[5], "/data/d.txt failed");
  }
}

TEST_F(SummaryLogTest, SaysOnceThatAVolumeCannotStoreTheRequestedCreatedTimes) {
  ASSERT_TRUE(m_Context.Scope.Add("/data/b.txt", true, 1));
  m_Log.LogInformation({}, TRunState::Prepared);
  for (const char* name : {"a.txt", "b.txt"}) {
    TLogData row = Row(name, false);
    row.Reason = CreatedTimeUnsupportedReason;
    Item(row);
  }
  Item(Row("d.txt", false));
  m_Log.LogInformation({}, TRunState::Finishing);
  const std::vector<std::string>& lines = m_Log.Lines();
  ASSERT_GE(lines.size(), 21u);
  EXPECT_EQ(lines[11], "3 file(s) failed");
  EXPECT_EQ(lines[17], "");
  EXPECT_EQ(lines[18],
            "2 item(s) failed because their volume cannot store the requested creation time: leave the created "
            "date and time unchanged to change the rest.");
  EXPECT_EQ(lines[20], "Selected files and folders");

  // A run without such a failure says nothing of it.
  m_Log.LogInformation({}, TRunState::Prepared);
  Item(Row("d.txt", false));
  m_Log.LogInformation({}, TRunState::Finishing);
  for (const std::string& line : m_Log.Lines()) EXPECT_EQ(line.find("creation time"), std::string::npos);
}

TEST_F(SummaryLogTest, CountsModifiedItemsOnlyWhenTheProfileChangesSomething) {
  ASSERT_TRUE(m_Context.Scope.Add("/data/b", false, 0));
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    m_Context.Result = {};
    m_Context.Profile.Index = change ? 1 : 2;  // an index change counts
    m_Log.LogInformation({}, TRunState::Prepared);
    Item(Row("a.txt", true));
    Item(Row("c.txt", true));
    m_Context.Result.FoldersSucceeded = 1;
    m_Context.Result.FoldersExcluded = 2;
    m_Log.LogInformation({}, TRunState::Finishing);
    const auto& lines = m_Log.Lines();
        ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[5], "2 file(s) analysed");
    EXPECT_EQ(lines[7], change ? "2 file(s) modified" : "0 file(s) modified");
    EXPECT_EQ(lines[10], "3 folder(s) analysed");
    EXPECT_EQ(lines[11], "2 folder(s) excluded");
    EXPECT_EQ(lines[12], change ? "1 folder(s) modified" : "0 folder(s) modified");
    EXPECT_EQ(lines[17], "/data/a.txt");
    EXPECT_EQ(lines[18], "/data/b");
  }
}

TEST_F(SummaryLogTest, PassesRowsOnlyWithDetailedLoggingOrInASimulation) {
  struct Case {
    bool detailed, simulation;
    size_t rows;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, false, 2}, Case{false, true, 2}}) {
    SCOPED_TRACE(std::to_string(c.detailed) + "," + std::to_string(c.simulation));
    m_Context.Profile.DetailedLogging = c.detailed;
    m_Context.Profile.Simulation = c.simulation;
    m_Log.LogInformation({}, TRunState::Prepared);
    Item(Row("a.txt", true));
    Item(Row("b.txt", false));
    EXPECT_EQ(m_Rows.SuccessCount() + m_Rows.FailureCount(), c.rows);
  }
}

// A real run: the rows get every column, the summary alone only what it shows.
TEST(SummaryLogRun, GivesTheRowsTheirColumnsAndTheSummaryAloneTheNames) {
  struct Case {
    bool detailed, simulation, rows;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    SCOPED_TRACE(std::to_string(c.detailed) + "," + std::to_string(c.simulation));
    test::TTempDir dir;
    test::MakeFile(dir.Child("a.txt"));
    TAppContext context;
    test::Select(context, {dir.Child("a.txt")});
    test::RequestModified(context.Profile, EncodeDateTime(2020, 2, 29, 23, 59, 58));
    context.Profile.DetailedLogging = c.detailed;
    context.Profile.Simulation = c.simulation;
    TReportRows rows;
    TSummaryLog log(context, &rows);
    log.Install();
    std::vector<TLogData> seen;
    context.OnProgress = [&, inner = context.OnProgress](const TLogData& row, TRunState state) {
      if (state == TRunState::Processing) seen.push_back(row);
      inner(row, state);
    };
    ProcessSelection(&context);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Folder, dir.Str());
    EXPECT_EQ(seen[0].NameAfter, "a.txt");
    EXPECT_EQ(seen[0].ModifiedAfter.empty(), !c.rows);
    EXPECT_EQ(seen[0].AttributesBefore.empty(), !c.rows);
    ASSERT_EQ(rows.SuccessCount(), c.rows ? 1u : 0u);
    if (c.rows) {
      EXPECT_EQ(rows.SuccessText(0, static_cast<int>(TSuccessColumn::ModifiedAfter)),
                FormatDisplayDateTime(EncodeDateTime(2020, 2, 29, 23, 59, 58)));
    }
  }
}

TEST_F(SummaryLogTest, UpdatesTheProgressTextsAtMostEvery250Milliseconds) {
  TMessageCatalogue messages;
  messages.LoadFromText("[Misc]\nMSG_RSLogProgress=%d erledigt\nMSG_RSLogCurrent=%s fertig %d\n");
  TSummaryLog log(m_Context, nullptr, &messages, [this] { return m_Now; });
  int changes = 0;
  log.OnProgressChanged = [&] { ++changes; };
  log.LogInformation({}, TRunState::Prepared);
  EXPECT_TRUE(log.ProgressVisible());

  m_Now += 249;
  ++m_Context.Result.FilesSucceeded;
  log.LogInformation(Row("a.txt", true), TRunState::Processing);
  EXPECT_EQ(log.ProgressText(), "");
  m_Now += 1;
  ++m_Context.Result.FilesSucceeded;
  log.LogInformation(Row("%s.txt", true), TRunState::Processing);
  EXPECT_EQ(log.ProgressText(), "2 erledigt");
  // The translation's placeholders differ from the built-in text's: the built-in text is used,
  // and an item name with "%s" in it stays as it is.
  EXPECT_EQ(log.CurrentText(), "/data/%s.txt processed");
  m_Now += 100;
  log.LogInformation(Row("b.txt", true), TRunState::Processing);
  EXPECT_EQ(log.CurrentText(), "/data/%s.txt processed");
  EXPECT_EQ(changes, 2);
}

TEST(FormatDuration, WritesWholeHoursMinutesAndSeconds) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(FormatDuration(12), "00:00:12");
  EXPECT_EQ(FormatDuration(3 * 3600 + 61), "03:01:01");
  EXPECT_EQ(FormatDuration(26 * 3600), "26:00:00");
  if (std::setlocale(LC_ALL, "en_US.UTF-8")) {
    EXPECT_EQ(FormatDuration(12), "00:00:12");  // a duration, not "12:00:12 AM"
  }
  std::setlocale(LC_ALL, "");
}

}  // namespace
}  // namespace fennrow
