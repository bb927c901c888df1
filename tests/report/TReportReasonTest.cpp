// A real run's failures reach the summary and the report rows with the reason their first failing
// step gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/UAppContext.h"
#include "engine/UProcess.h"
#include "report/USummaryLog.h"
#include "support/UFaultyFileSystem.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

TEST(TReportReasons, AFailedStepGivesItsReasonToTheRowAndTheSummaryLine) {
  test::TTempDir dir;
  const std::string failing = dir.Child("locked.txt");
  const std::string fine = dir.Child("fine.txt");
  test::WriteFile(failing, "x");
  test::WriteFile(fine, "x");

  TAppContext context;
  test::TFaultyFileSystem fs;
  fs.FailPath(test::EFsOp::SetAttributes, failing);
  context.SetFileSystem(&fs);
  context.SelectItems({failing, fine});
  context.Profile.ReadOnly = 1;
  context.Profile.DetailedLogging = true;
  TReportRows rows;
  TSummaryLog log(context, &rows);
  log.ShowReasons = true;
  log.Install();
  ProcessSelection(&context);

  ASSERT_EQ(rows.FailureCount(), 1u);
  ASSERT_EQ(rows.SuccessCount(), 1u);
  EXPECT_EQ(rows.FailureText(0, 0), "locked.txt");
  const std::string reason = rows.FailureReason(0);
  EXPECT_EQ(reason.rfind("setting the attributes failed: ", 0), 0u) << reason;
  EXPECT_EQ(rows.SuccessReason(0), "");
  const auto& lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), failing + " failed: " + reason), lines.end());
  EXPECT_EQ(std::filesystem::status(failing).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace fennrow
