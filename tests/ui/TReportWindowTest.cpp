// The report window: the lists' texts against the rows, the hidden old values, sorting and its
// indicator, how the lists follow a run (growth, the first failure, a new run), copying, opening a
// row's folder, and where the window opens.
#include <QClipboard>
#include <QHeaderView>
#include <QtTest>

#include "i18n/UMessages.h"
#include "support/UUiTestSupport.h"
#include "ui/UBesidePlacement.h"
#include "ui/UREP.h"

using namespace fennrow;

namespace {

std::string DateText(int year, int month, int day, int hour = 12) {
  return FormatDisplayDateTime(EncodeDateTime(year, month, day, hour, 0, 0));
}

TLogData FileRow(const std::string& folder, const std::string& name, bool success = true) {
  TLogData row;
  row.Folder = folder;
  row.NameBefore = name;
  row.NameAfter = name;
  row.Success = success;
  row.AttributesBefore = "-H----";
  row.AttributesAfter = "RH----";
  row.CreatedBefore = DateText(2001, 1, 1);
  row.CreatedAfter = DateText(2002, 2, 2);
  row.ModifiedBefore = DateText(2003, 3, 3);
  row.ModifiedAfter = DateText(2004, 4, 4);
  row.AccessedBefore = DateText(2005, 5, 5);
  row.AccessedAfter = DateText(2006, 6, 6);
  return row;
}

QString Cell(const TReportView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}

QStringList Column(const TReportView* list, int column) {
  QStringList texts;
  for (int row = 0; row < list->model()->rowCount(); ++row) texts << Cell(list, row, column);
  return texts;
}

// Feeds a run's rows as the summary log would, the run being older than the growth delay.
void Run(TREP_Form& window, const std::vector<TLogData>& rows) {
  window.RunAgeMs = [] { return qint64(1000); };
  window.ReportProgress({}, TRunState::Prepared);
  for (const TLogData& row : rows) window.ReportProgress(row, TRunState::Processing);
  window.ReportProgress({}, TRunState::Finishing);
}

}  // namespace

class TReportWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QGuiApplication::clipboard()->clear(); }
  void cleanup() { Messages().Reset(); }
  void TheListsShowTheRowsTextsForFilesAndFolders();
  void CaptionsAndTypesFollowTheTranslation();
  void NamesThatWouldBreakARowAreShownAndCopiedEscaped();
  void UncheckingShowOldValuesHidesTheBeforeColumns();
  void AHeaderClickSortsAndShowsTheDirection_data();
  void AHeaderClickSortsAndShowsTheDirection();
  void AClickOnAnEmptyListSortsNothing();
  void TheListsGrowOnceTheRunIsOlderThanTheDelay();
  void TheFirstFailureOfARunRevealsTheFailureList();
  void ANewRunEmptiesBothListsBeforeItsFirstItem();
  void ADoubleClickOpensTheRowsFolder();
  void ItOpensBesideTheMainWindowOnceAndCloseHidesIt();
};

void TReportWindowTest::TheListsShowTheRowsTextsForFilesAndFolders() {
  TLogData file = FileRow("/photos/2024", "a.JPG");
  file.NameAfter = "a.jpg";
  file.PhotoBefore = DateText(2010, 1, 1);
  file.PhotoAfter = DateText(2011, 1, 1);
  TLogData folder = FileRow("/photos/2024/", "2024");
  folder.IsFolder = true;
  TLogData failedFolder = folder;
  failedFolder.Success = false;
  failedFolder.Reason = "The volume cannot store a created time";
  TLogData failedFile = FileRow("/photos/2024", "b.jpg", false);

  TREP_Form window;
  Run(window, {file, folder, failedFolder, failedFile});
  const QStringList fileCells = {"a.JPG",
                                 "a.jpg",
                                 "/photos/2024",
                                 "File",
                                 "-H----",
                                 "RH----",
                                 QString::fromStdString(DateText(2001, 1, 1)),
                                 QString::fromStdString(DateText(2002, 2, 2)),
                                 QString::fromStdString(DateText(2003, 3, 3)),
                                 QString::fromStdString(DateText(2004, 4, 4)),
                                 QString::fromStdString(DateText(2005, 5, 5)),
                                 QString::fromStdString(DateText(2006, 6, 6)),
                                 QString::fromStdString(DateText(2010, 1, 1)),
                                 QString::fromStdString(DateText(2011, 1, 1))};
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 2);
  QCOMPARE(window.MN_SuccessList->model()->columnCount(), 14);
  for (int column = 0; column < 14; ++column)
    QCOMPARE(Cell(window.MN_SuccessList, 0, column), fileCells[column]);
  // A folder is named by its last component and lies in its parent; it has no photo values.
  QCOMPARE(Cell(window.MN_SuccessList, 1, 0), QStringLiteral("2024"));
  QCOMPARE(Cell(window.MN_SuccessList, 1, 1), QStringLiteral("2024"));
  QCOMPARE(Cell(window.MN_SuccessList, 1, 2), QStringLiteral("/photos"));
  QCOMPARE(Cell(window.MN_SuccessList, 1, 3), QStringLiteral("Folder"));
  QCOMPARE(Cell(window.MN_SuccessList, 1, 12), QString());

  QCOMPARE(window.MN_FailureList->model()->rowCount(), 2);
  QCOMPARE(Column(window.MN_FailureList, 0), (QStringList{"2024", "b.jpg"}));
  QCOMPARE(Column(window.MN_FailureList, 1), (QStringList{"/photos", "/photos/2024"}));
  QCOMPARE(Column(window.MN_FailureList, 2), (QStringList{"The volume cannot store a created time", ""}));
  const QStringList captions = {"Name - Before",
                                "Name - After",
                                "Folder",
                                "Type",
                                "Attributes - Before",
                                "Attributes - After",
                                "Created - Before",
                                "Created - After",
                                "Modified - Before",
                                "Modified - After",
                                "Accessed - Before",
                                "Accessed - After",
                                "Photo - Before",
                                "Photo - After"};
  for (int column = 0; column < 14; ++column) {
    QCOMPARE(window.MN_SuccessList->model()->headerData(column, Qt::Horizontal).toString(), captions[column]);
    QCOMPARE(window.MN_SuccessList->columnWidth(column), 120);
  }
  QCOMPARE(window.MN_FailureList->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
  QCOMPARE(window.MN_FailureList->model()->headerData(1, Qt::Horizontal).toString(),
           QStringLiteral("Folder"));
  QCOMPARE(window.MN_FailureList->columnWidth(0), 240);
  QCOMPARE(window.MN_FailureList->columnWidth(1), 240);
}

void TReportWindowTest::CaptionsAndTypesFollowTheTranslation() {
  Messages().LoadFromText(
      "[REP_Form]\n"
      "REP_Form.Caption=Ausführlicher Bericht\n"
      "REP_Form.MN_SuccessList.Column[13].Caption=Foto - Nachher\n"
      "REP_Form.MN_FailureList.Column[1].Caption=Ordner\n"
      "REP_Form.MN_ShowOldValues.Caption=Alte Werte zeigen\n"
      "[Misc]\n"
      "MSG_RSFileType=Datei\n");
  TREP_Form window;
  Run(window, {FileRow("/p", "a.txt")});
  QCOMPARE(window.windowTitle(), QStringLiteral("Ausführlicher Bericht"));
  QCOMPARE(window.MN_SuccessList->model()->headerData(13, Qt::Horizontal).toString(),
           QStringLiteral("Foto - Nachher"));
  QCOMPARE(window.MN_FailureList->model()->headerData(1, Qt::Horizontal).toString(),
           QStringLiteral("Ordner"));
  QCOMPARE(window.MN_ShowOldValues->text(), QStringLiteral("Alte Werte zeigen"));
  QCOMPARE(Cell(window.MN_SuccessList, 0, 3), QStringLiteral("Datei"));
  QCOMPARE(window.FailureCaptions(), (std::vector<std::string>{"Name", "Ordner"}));
}

void TReportWindowTest::NamesThatWouldBreakARowAreShownAndCopiedEscaped() {
  TREP_Form window;
  Run(window, {FileRow("/in\tbox", "two\nlines.txt"),
               FileRow("/p",
                       "bad\xff"
                       "byte.txt"),
               FileRow("/p", "back\\slash.txt", false)});
  QCOMPARE(Cell(window.MN_SuccessList, 0, 0), QStringLiteral("two\\nlines.txt"));
  QCOMPARE(Cell(window.MN_SuccessList, 0, 2), QStringLiteral("/in\\tbox"));
  QCOMPARE(Cell(window.MN_SuccessList, 1, 0), QStringLiteral("bad\\xFFbyte.txt"));

  window.show();
  window.MN_SuccessList->selectAll();
  window.MN_SuccessList->setFocus();
  QTest::keyClick(window.MN_SuccessList, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0].split(QLatin1Char('\t')).size(), 14);
  QVERIFY(lines[0].startsWith(QStringLiteral("two\\nlines.txt\ttwo\\nlines.txt\t/in\\tbox\tFile\t")));
  QVERIFY(lines[1].startsWith(QStringLiteral("bad\\xFFbyte.txt\t")));

  window.MN_FailureList->selectAll();
  QTest::keyClick(window.MN_FailureList, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("back\\\\slash.txt\t/p\t\n"));
}

void TReportWindowTest::UncheckingShowOldValuesHidesTheBeforeColumns() {
  TREP_Form window;
  Run(window, {FileRow("/p", "a.txt")});
  window.show();
  window.MN_SuccessList->setColumnWidth(1, 200);
  window.MN_ShowOldValues->click();
  for (int column = 0; column < 14; ++column) {
    const bool before =
        column == 0 || column == 4 || column == 6 || column == 8 || column == 10 || column == 12;
    QCOMPARE(window.MN_SuccessList->columnWidth(column), before ? 0 : column == 1 ? 200 : 120);
  }
  window.MN_ShowOldValues->click();
  for (int column = 0; column < 14; ++column) {
    QCOMPARE(window.MN_SuccessList->columnWidth(column), column == 1 ? 200 : 120);
  }
}

void TReportWindowTest::AHeaderClickSortsAndShowsTheDirection_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("clicks");
  QTest::addColumn<QStringList>("names");  // the Name - Before column after the clicks
  QTest::addColumn<int>("indicator");
  // Rows: "b" created 2003, "A" created 2001, "c" without a created value, "d" with a text that is no date.
  QTest::newRow("name ascending, case ignored")
      << 0 << 1 << QStringList{"A", "b", "c", "d"} << int(Qt::AscendingOrder);
  QTest::newRow("name descending") << 0 << 2 << QStringList{"d", "c", "b", "A"} << int(Qt::DescendingOrder);
  QTest::newRow("created ascending: undated first")
      << 7 << 1 << QStringList{"c", "d", "A", "b"} << int(Qt::AscendingOrder);
  QTest::newRow("created descending: by date, undated last")
      << 7 << 2 << QStringList{"b", "A", "d", "c"} << int(Qt::DescendingOrder);
  QTest::newRow("a third click ascends again")
      << 7 << 3 << QStringList{"c", "d", "A", "b"} << int(Qt::AscendingOrder);
}

void TReportWindowTest::AHeaderClickSortsAndShowsTheDirection() {
  QFETCH(int, column);
  QFETCH(int, clicks);
  QFETCH(QStringList, names);
  QFETCH(int, indicator);
  TLogData b = FileRow("/p", "b"), a = FileRow("/p", "A"), c = FileRow("/p", "c"), d = FileRow("/p", "d");
  // Years chosen so that text order and date order differ in every locale.
  b.CreatedAfter = DateText(2003, 1, 1);
  a.CreatedAfter = DateText(2001, 12, 31);
  c.CreatedAfter.clear();
  d.CreatedAfter = "unknown";
  TREP_Form window;
  Run(window, {b, a, c, d});
  window.show();
  QHeaderView* header = window.MN_SuccessList->horizontalHeader();
  for (int i = 0; i < clicks; ++i) {
    const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  QCOMPARE(Column(window.MN_SuccessList, 0), names);
  QVERIFY(header->isSortIndicatorShown());
  QCOMPARE(header->sortIndicatorSection(), column);
  QCOMPARE(int(header->sortIndicatorOrder()), indicator);
}

void TReportWindowTest::AClickOnAnEmptyListSortsNothing() {
  TREP_Form window;
  Run(window, {FileRow("/p", "a", false)});
  window.show();
  window.SuccessListColumnClick(0);
  QVERIFY(!window.MN_SuccessList->horizontalHeader()->isSortIndicatorShown());
  QCOMPARE(window.Rows().SuccessSort().Column, -1);
  // The reason column is the window's own, not one of the report's: it does not sort.
  window.FailureListColumnClick(2);
  QVERIFY(!window.MN_FailureList->horizontalHeader()->isSortIndicatorShown());
  window.FailureListColumnClick(1);
  QVERIFY(window.MN_FailureList->horizontalHeader()->isSortIndicatorShown());
}

void TReportWindowTest::TheListsGrowOnceTheRunIsOlderThanTheDelay() {
  TREP_Form window;
  qint64 age = 0;
  window.RunAgeMs = [&age] { return age; };
  window.ReportProgress({}, TRunState::Prepared);
  window.ReportProgress(FileRow("/p", "a"), TRunState::Processing);
  age = 150;
  window.ReportProgress(FileRow("/p", "b", false), TRunState::Processing);
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 0);
  QCOMPARE(window.MN_FailureList->model()->rowCount(), 0);
  QCOMPARE(window.Rows().SuccessCount(), size_t(1));
  age = 151;
  window.ReportProgress(FileRow("/p", "c"), TRunState::CancelRequested);
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 2);
  QCOMPARE(window.MN_FailureList->model()->rowCount(), 1);
  // Then at most every 20 ms.
  age = 170;
  window.ReportProgress(FileRow("/p", "e"), TRunState::Processing);
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 2);
  age = 171;
  window.ReportProgress(FileRow("/p", "f"), TRunState::Processing);
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 4);

  // A run that ends within the delay shows its rows at the end.
  age = 0;
  window.ReportProgress({}, TRunState::Prepared);
  window.ReportProgress(FileRow("/p", "d"), TRunState::Processing);
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 0);
  window.ReportProgress({}, TRunState::Finishing);
  QCOMPARE(Column(window.MN_SuccessList, 0), QStringList{"d"});
}

void TReportWindowTest::TheFirstFailureOfARunRevealsTheFailureList() {
  for (int failureHeight : {1, 44, 45}) {
    TREP_Form window;
    window.show();
    const int total = window.MN_Splitter->sizes()[0] + window.MN_Splitter->sizes()[1];
    window.MN_Splitter->setSizes({total - failureHeight, failureHeight});
    QCOMPARE(window.MN_FailureList->height(), failureHeight);
    window.RunAgeMs = [] { return qint64(0); };
    window.ReportProgress({}, TRunState::Prepared);
    window.ReportProgress(FileRow("/p", "ok"), TRunState::Processing);
    QCOMPARE(window.MN_FailureList->height(), failureHeight);
    window.ReportProgress(FileRow("/p", "bad", false), TRunState::Processing);
    const int revealed = failureHeight < 45 ? failureHeight + 60 : failureHeight;
    QCOMPARE(window.MN_FailureList->height(), revealed);
    window.ReportProgress(FileRow("/p", "worse", false), TRunState::Processing);
    QCOMPARE(window.MN_FailureList->height(), revealed);
  }
}

void TReportWindowTest::ANewRunEmptiesBothListsBeforeItsFirstItem() {
  TREP_Form window;
  Run(window, {FileRow("/p", "a"), FileRow("/p", "b", false)});
  window.show();
  window.SuccessListColumnClick(0);
  window.FailureListColumnClick(0);
  window.MN_SuccessList->selectAll();
  int rowsWhenTheItemArrives = -1;
  window.RunAgeMs = [&] {
    rowsWhenTheItemArrives =
        window.MN_SuccessList->model()->rowCount() + window.MN_FailureList->model()->rowCount();
    return qint64(1000);
  };
  window.ReportProgress({}, TRunState::Prepared);
  QCOMPARE(window.MN_SuccessList->model()->rowCount(), 0);
  QCOMPARE(window.MN_FailureList->model()->rowCount(), 0);
  QCOMPARE(window.Rows().SuccessCount() + window.Rows().FailureCount(), size_t(0));
  QVERIFY(!window.MN_SuccessList->horizontalHeader()->isSortIndicatorShown());
  QVERIFY(!window.MN_FailureList->horizontalHeader()->isSortIndicatorShown());
  window.ReportProgress(FileRow("/p", "new"), TRunState::Processing);
  QCOMPARE(rowsWhenTheItemArrives, 0);
  QCOMPARE(Column(window.MN_SuccessList, 0), QStringList{"new"});
}

void TReportWindowTest::ADoubleClickOpensTheRowsFolder() {
  TLogData folder = FileRow("/photos/2024", "2024");
  folder.IsFolder = true;
  TREP_Form window;
  Run(window, {FileRow("/photos", "a.jpg"), folder, FileRow("/failed here", "b.jpg", false)});
  QStringList opened;
  window.OpenFolder = [&opened](const QString& folder) {
    opened << folder;
    return true;
  };
  window.show();
  for (TReportView* list : {window.MN_SuccessList, window.MN_FailureList}) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QRect cell = list->visualRect(list->model()->index(row, 1));
      // A real double click: a press and release, then the double click and its release.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
  }
  QCOMPARE(opened, (QStringList{"/photos", "/photos", "/failed here"}));
}

void TReportWindowTest::ItOpensBesideTheMainWindowOnceAndCloseHidesIt() {
  QWidget main;
  main.setGeometry(0, 0, 480, 598);
  main.show();
  TREP_Form window(&main);
  QRect workArea = main.screen()->availableGeometry();
  window.show();
  QCOMPARE(window.frameGeometry().topLeft(),
           PlaceReportWindow(main.frameGeometry(), window.frameGeometry().size(), workArea));
  QCOMPARE(window.size(), QSize(650, 340));
  QVERIFY(window.MN_ButtonClose->isDefault());
  test::SaveScreenshot(&window, QStringLiteral("report-window-empty"));

  window.move(window.pos() + QPoint(20, 30));
  const QPoint moved = window.pos();
  window.MN_ButtonClose->click();
  QVERIFY(!window.isVisible());
  window.ShowReport();
  QCOMPARE(window.pos(), moved);
  QTest::keyClick(&window, Qt::Key_Escape);
  QVERIFY(!window.isVisible());
}

FENNROW_UI_TEST_MAIN(TReportWindowTest)
#include "TReportWindowTest.moc"
