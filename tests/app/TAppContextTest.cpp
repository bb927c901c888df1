#include "app/UAppContext.h"

#include <gtest/gtest.h>

#include "app/UShellPayload.h"
#include "core/UExceptions.h"
#include "engine/TProcessFixtures.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TLogCapture;
using test::TTempDir;

TEST(TProcessingScope, RejectsAnIndexOutsideTheItems) {
  TProcessingScope scope;
  ASSERT_TRUE(scope.Add("/x", true, 1));
  for (int32_t index : {-1, 1, 2}) {
    SCOPED_TRACE(index);
    try {
      (void)scope.IsFile(index);
      FAIL() << "no error";
    } catch (const EArgument& e) {
      EXPECT_STREQ(e.what(), "Processing scope item index is out of range");
    }
  }
  EXPECT_TRUE(scope.IsFile(0));
}

TEST(TProcessingScope, CountsFilesFoldersAndSizeAndIgnoresDuplicates) {
  TProcessingScope scope;
  EXPECT_TRUE(scope.Add("/d", false, 0));
  EXPECT_TRUE(scope.Add("/d/f", true, 10));
  EXPECT_TRUE(scope.Add("/d/g", true, 5'000'000'000ULL));
  EXPECT_FALSE(scope.Add("/d/", false, 0));  // the same folder with a trailing delimiter
  EXPECT_FALSE(scope.Add("/d/f", true, 10));
  EXPECT_EQ(scope.FileCount(), 2);
  EXPECT_EQ(scope.FolderCount(), 1);
  EXPECT_EQ(scope.TotalCount(), 3);
  EXPECT_EQ(scope.TotalSize(), 5'000'000'010ULL);
  EXPECT_EQ(scope.LastItem(), "/d/g");
}

TEST(TProcessingScope, KeepsPathsThatDifferOnlyInLetterCaseApart) {
  // POSIX names are exact bytes: /a and /A are two items.
  TProcessingScope scope;
  EXPECT_TRUE(scope.Add("/tmp/a", true, 0));
  EXPECT_TRUE(scope.Add("/tmp/A", true, 0));
  EXPECT_EQ(scope.Count(), 2);
}

TEST(TAppContext, WorksOnTheSystemFileSystemAndLogsItsCreation) {
  TLogCapture log;
  TAppContext context;
  EXPECT_EQ(&context.FileSystem(), &SystemFileSystem());
  for (const char* line : {"Create: Creating application context", "Create: Initializing run state",
                           "Create: Application context created"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
}

class TShellPayload : public ::testing::Test {
protected:
  void SetUp() override {
    test::MakeFile(Dir.Child("a.txt"));
    test::MakeFile(Dir.Child("b.txt"));
    std::filesystem::create_directory(Dir.Child("sub"));
  }
  std::string P(const std::string& name) const { return Dir.Child(name); }

  TTempDir Dir;
  TLogCapture Log;
  TAppContext Context;
};

TEST_F(TShellPayload, RejectsAMalformedHeaderWithoutSelectingAnything) {
  const std::string item = "|" + P("a.txt");
  for (const std::string& payload : {"10|20|3" + item, std::string("10|20"), "x|20|0" + item, "10|20|1.5" + item,
                                     "10||0" + item, "99999999999|0|0" + item}) {
    SCOPED_TRACE(payload);
    Context.ShellProcessItems(payload);
    EXPECT_EQ(Context.Scope.Count(), 0);
    EXPECT_EQ(Context.Payload.Verb, -1);
  }
  EXPECT_EQ(Log.Count("WARNING Rejected malformed shell payload header"), 6u);
}

TEST_F(TShellPayload, SelectsItemsAndReadsTheirInformation) {
  Context.ShellProcessItems("10|20|0|" + P("a.txt") + "||" + P("sub") + "|" + P("a.txt") + "|" + P("gone") + "|");
  ASSERT_EQ(Context.Scope.Count(), 2);
  EXPECT_EQ(Context.Scope.Item(0), P("a.txt"));
  EXPECT_TRUE(Context.Scope.IsFile(0));
  EXPECT_FALSE(Context.Scope.IsFile(1));
  EXPECT_EQ(Context.Scope.TotalSize(), 7u);
  EXPECT_EQ(Context.Payload.X, 10);
  EXPECT_EQ(Context.Payload.Y, 20);
  EXPECT_EQ(Context.Payload.Verb, 0);
  EXPECT_FALSE(Context.PendingChanges);
  EXPECT_FALSE(Context.AllNtfs);
  EXPECT_FALSE(Context.HasPhoto);
  std::string log = Log.Text();
  for (const std::string& line :
       {std::string("ShellProcessItems: Processing shell payload, length="),
        std::string("Shell payload header: verb=0, position=(10,20), raw item count=5"),
        std::string("WARNING Ignored empty shell payload item"), "Selection item added: " + P("sub"),
        "WARNING Duplicate selection item ignored: " + P("a.txt"),
        "WARNING Shell payload item is no longer available: " + P("gone"),
        std::string("Shell payload processed: files=1, folders=1, total items=2")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(TShellPayload, ShowsADifferingAttributeOrTimeAsMixed) {
  test::MakeReadOnly(P("b.txt"));
  test::SetTimesNs(P("b.txt"), {1500000000, 123456789}, {1300000000, 0});
  Context.ShellProcessItems("0|0|0|" + P("a.txt") + "|" + P("b.txt"));
  ASSERT_EQ(Context.Scope.Count(), 2);
  EXPECT_EQ(Context.Selection.Attributes.ReadOnly, 2);
  EXPECT_EQ(Context.Selection.Attributes.Hidden, 0);
  EXPECT_EQ(Context.Selection.Modified, StartTime());
  EXPECT_EQ(Context.Selection.Accessed, FileTimeToLocal(TFileTime{1500000000, 0}));
}

TEST_F(TShellPayload, TakesTheValuesOfTheModelItemWithoutSelectingIt) {
  test::MakeReadOnly(P("a.txt"));
  Context.ShellProcessItems("0|0|1|" + P("gone") + "|" + P("a.txt") + "|" + P("b.txt") + "|" + P("sub"));
  ASSERT_EQ(Context.Scope.Count(), 2);
  EXPECT_EQ(Context.Scope.Item(0), P("b.txt"));
  EXPECT_EQ(Context.Selection.Attributes.ReadOnly, 1);  // the model's, not merged
  EXPECT_EQ(Context.Selection.Modified, FileTimeToLocal(TFileTime{1400000000, 0}));
  EXPECT_TRUE(Context.PendingChanges);
}

TEST_F(TShellPayload, ReadsAFileWithAJpegNameButNoImageAsAFileWithoutPhotoDate) {
  test::WriteFile(P("fake.jpg"), "this is not an image");
  Context.ShellProcessItems("0|0|0|" + P("fake.jpg"));
  ASSERT_EQ(Context.Scope.Count(), 1);
  EXPECT_TRUE(Context.HasPhoto);
  EXPECT_EQ(Context.Selection.Photo, StartTime());
}

TEST_F(TShellPayload, ReadsAnEscapedPayloadAndAPlainOneAsBefore) {
  test::MakeFile(P("a|b%7C.txt"));
  test::MakeFile(P("100%25"));
  // With the marker, "%XX" is a byte; an item that does not decode is skipped.
  Context.ShellProcessItems("%|1|2|0|" + P("a%7Cb%257C.txt") + "|" + P("bad%7") + "|" + P("x%00") + "|" +
                            P("100%2525") + "|");
  EXPECT_EQ(Context.Scope.Items(), (std::vector<std::string>{P("a|b%7C.txt"), P("100%25")}));
  EXPECT_EQ(Context.Payload.X, 1);
  EXPECT_EQ(Log.Count("WARNING Rejected malformed shell payload item: "), 2u);
  EXPECT_TRUE(Log.Contains("raw item count=4"));
  // Without it, "%" is a plain byte.
  Context.ShellProcessItems("1|2|0|" + P("100%25"));
  EXPECT_EQ(Context.Scope.Items(), (std::vector<std::string>{P("100%25")}));
  // A marker alone makes no header.
  Context.ShellProcessItems("%|1|2");
  EXPECT_EQ(Log.Count("WARNING Rejected malformed shell payload header"), 1u);
}

TEST_F(TShellPayload, SelectsPathsGivenDirectlyAsADrop) {
  test::MakeFile(P("a|b"));
  Context.SelectItems({P("a|b"), P("sub"), P("a|b"), P("gone")});
  EXPECT_EQ(Context.Scope.Items(), (std::vector<std::string>{P("a|b"), P("sub")}));
  EXPECT_EQ(Context.Payload.Verb, 0);
  EXPECT_EQ(Context.Payload.X, PayloadNoPosition);
  EXPECT_EQ(Log.Count("WARNING Duplicate selection item ignored: "), 1u);
}

TEST(TAppContext, PreparesARun) {
  TLogCapture log;
  TAppContext context;
  context.PendingChanges = true;
  context.Profile.DateTime.SequenceValue = 12345.5;
  context.RunData.ProcessedCount = 7;
  context.BeginProcessingRun();
  EXPECT_EQ(context.RunState, TRunState::Prepared);
  EXPECT_FALSE(context.PendingChanges);
  EXPECT_EQ(context.RunData.ProcessedCount, 0);
  EXPECT_EQ(context.RunData.SequenceValue, 12345.5);
  EXPECT_EQ(context.RunData.StartTime, context.Result.StartTime);
  EXPECT_TRUE(log.Contains("BeginProcessingRun: Preparing processing run"));
  EXPECT_TRUE(log.Contains("Processing run prepared: simulation=False, selected files=0, selected folders=0"));
}

}  // namespace
}  // namespace fennrow
