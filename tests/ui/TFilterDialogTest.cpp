// The filter dialog: its checks on OK, its enabled rules over every code, the transfer of the
// filters, what OK and Cancel leave behind, the lines that drops add, and where it opens.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest>
#include <filesystem>

#include "i18n/UMessages.h"
#include "support/UUiTestSupport.h"
#include "ui/UBesidePlacement.h"
#include "ui/UPRF.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

const QString kNumerical = QStringLiteral("Attributes / Use size : Please enter a numerical value");
const QString kSizeRange = QStringLiteral("Attributes / Use size : Please check Min / Max values");
const QString kDateRange = QStringLiteral("Attributes / Use date and time : Min value > Max value");
const QString kExcludeAll = QStringLiteral("Names / Use names : Impossible to exclude all items");

QString Blocks(const QStringList& blocks) {
  return blocks.join(QStringLiteral("\n\n"));
}

void Drop(QWidget* target, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QVERIFY(drop.isAccepted());
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

class TFilterDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { Messages().Reset(); }
  void OkRefusesWhatTheChecksFind_data();
  void OkRefusesWhatTheChecksFind();
  void ARefusedOkShowsTheMessageAndKeepsTheDialogOpen();
  void TranslatedCaptionsNameTheProblems();
  void TheCodesDecideWhichControlsAreEnabled_data();
  void TheCodesDecideWhichControlsAreEnabled();
  void CompressAndIndexNeedAnNtfsSelection();
  void TheFiltersSurviveALoadAndACapture();
  void OkCapturesAndMarksAChange();
  void CancelCapturesNothing();
  void TheMainWindowOpensItAndShowsThatFiltersAreActive();
  void DropsAddOneLinePerItemOrGroup_data();
  void DropsAddOneLinePerItemOrGroup();
  void TenThousandGroupedFilesGiveOneLinePerFolderAndExtension();
  void ItOpensBesideTheMainWindow_data();
  void ItOpensBesideTheMainWindow();
};

// ---- The checks on OK ----

void TFilterDialogTest::OkRefusesWhatTheChecksFind_data() {
  QTest::addColumn<QString>("sizeMin");
  QTest::addColumn<QString>("sizeMax");
  QTest::addColumn<bool>("sizeOn");
  QTest::addColumn<int>("sizeCode");
  QTest::addColumn<bool>("datesOn");
  QTest::addColumn<int>("dateCode");
  QTest::addColumn<int>("dateOrder");  // upper − lower in seconds
  QTest::addColumn<bool>("namesOn");
  QTest::addColumn<bool>("exclude");
  QTest::addColumn<QString>("patterns");
  QTest::addColumn<QString>("message");

  const QString none;
  auto row = [](const char* name, const QString& sizeMin, const QString& sizeMax, bool sizeOn, int sizeCode,
                bool datesOn, int dateCode, int dateOrder, bool namesOn, bool exclude,
                const QString& patterns, const QString& message) {
    QTest::newRow(name) << sizeMin << sizeMax << sizeOn << sizeCode << datesOn << dateCode << dateOrder
                        << namesOn << exclude << patterns << message;
  };
  row("defaults", "0", "0", false, 70, false, 50, 0, false, false, none, none);

  // Size texts are checked even with the size filter off.
  row("12x, filter off", "12x", "0", false, 70, false, 50, 0, false, false, none, kNumerical);
  row("0x10 maximum", "0", "0x10", true, 70, false, 50, 0, false, false, none, kNumerical);
  row("beyond 32 bits", "99999999999", "0", true, 72, false, 50, 0, false, false, none, kNumerical);
  row("empty", "", "5", false, 70, false, 50, 0, false, false, none, kNumerical);
  row("blanks around a number", " 7 ", "9", true, 70, false, 50, 0, false, false, none, none);
  row("-1, filter off", "-1", "0", false, 70, false, 50, 0, false, false, none, kSizeRange);
  row("max below min, between", "9", "3", true, 70, false, 50, 0, false, false, none, kSizeRange);
  row("max below min, filter off", "9", "3", false, 70, false, 50, 0, false, false, none, none);
  row("max below min, greater", "9", "3", true, 72, false, 50, 0, false, false, none, none);
  row("negative and reversed: two blocks", "5", "-1", true, 70, false, 50, 0, false, false, none,
      Blocks({kSizeRange, kSizeRange}));
  row("dates reversed, created between", "0", "0", false, 70, true, 50, -1, false, false, none, kDateRange);
  row("dates reversed, accessed between", "0", "0", false, 70, true, 56, -86400, false, false, none,
      kDateRange);
  row("dates equal", "0", "0", false, 70, true, 53, 0, false, false, none, none);
  row("dates reversed, modified before", "0", "0", false, 70, true, 54, -1, false, false, none, none);
  row("dates reversed, filter off", "0", "0", false, 70, false, 50, -1, false, false, none, none);
  row("exclude with comments and blanks", "0", "0", false, 70, false, 50, 0, true, true,
      "# photos\n\n   \n\t# more", kExcludeAll);
  row("exclude with nothing", "0", "0", false, 70, false, 50, 0, true, true, none, kExcludeAll);
  row("exclude with a pattern", "0", "0", false, 70, false, 50, 0, true, true, "# photos\n  *.jpg", none);
  row("include with nothing", "0", "0", false, 70, false, 50, 0, true, false, none, none);
  row("exclude, name filter off", "0", "0", false, 70, false, 50, 0, false, true, none, none);
  row("every page at once", "x", "0", false, 70, true, 50, -1, true, true, "#",
      Blocks({kDateRange, kNumerical, kExcludeAll}));
}

void TFilterDialogTest::OkRefusesWhatTheChecksFind() {
  QFETCH(QString, sizeMin);
  QFETCH(QString, sizeMax);
  QFETCH(bool, sizeOn);
  QFETCH(int, sizeCode);
  QFETCH(bool, datesOn);
  QFETCH(int, dateCode);
  QFETCH(int, dateOrder);
  QFETCH(bool, namesOn);
  QFETCH(bool, exclude);
  QFETCH(QString, patterns);
  QFETCH(QString, message);

  const TDateTime lower = EncodeDateTime(2024, 5, 6, 12, 0, 0);
  TProcessProfile p;
  p.FilterSize = sizeOn;
  p.FilterSizeList = sizeCode;
  p.FilterDT = datesOn;
  p.FilterDTList = dateCode;
  p.FilterDTDateMin = p.FilterDTTimeMin = lower;
  p.FilterDTDateMax = p.FilterDTTimeMax = lower + dateOrder / 86400.0;
  p.NameFilter.Enabled = namesOn;
  p.NameFilter.Include = !exclude;
  TPRF_Form dialog;
  dialog.LoadFromProfile(p, true);
  dialog.MN_TSAttributes->AT_SizeMin->setText(sizeMin);
  dialog.MN_TSAttributes->AT_SizeMax->setText(sizeMax);
  dialog.MN_TSNames->NA_NameList->setPlainText(patterns);
  QCOMPARE(dialog.Validate(), message);
}

void TFilterDialogTest::ARefusedOkShowsTheMessageAndKeepsTheDialogOpen() {
  TAppContext context;
  context.Profile.NameFilter.Enabled = true;
  context.Profile.NameFilter.Include = false;
  context.Profile.NameFilter.Patterns = {"# only a comment"};
  TPRF_Form dialog;
  QString shown;
  bool stillOpen = false;
  test::WhenModal([&](QWidget* modal) {
    test::CaptureModalText(&shown);
    static_cast<TPRF_Form*>(modal)->MN_ButtonOK->click();
    stillOpen = modal->isVisible();
    static_cast<TPRF_Form*>(modal)->MN_ButtonCancel->click();
  });
  QVERIFY(!dialog.ShowFilter(context));
  QVERIFY(stillOpen);
  QCOMPARE(shown, kExcludeAll);
}

void TFilterDialogTest::TranslatedCaptionsNameTheProblems() {
  Messages().LoadFromText(
      "[PRF_Form]\n"
      "PRF_Form.Caption=Filter einrichten\n"
      "PRF_Form.MN_TSNames.Caption=Namen\n"
      "PRF_Form.NA_Name.Caption=&Namen verwenden\n"
      "PRF_Form.NA_NameExclude.Caption=Alle ausschließen, außer\n"
      "[Misc]\n"
      "MSG_PRExcludeAll=Nicht alles ausschließen\n"
      "MSG_PRSizeBetween=Größe zwischen\n");
  TProcessProfile p;
  p.NameFilter.Enabled = true;
  p.NameFilter.Include = false;
  TPRF_Form dialog;
  dialog.LoadFromProfile(p, true);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter einrichten"));
  QCOMPARE(dialog.MN_TSNames->NA_NameExclude->text(), QStringLiteral("Alle ausschließen, außer"));
  QCOMPARE(dialog.MN_TSAttributes->AT_SizeList->itemText(0), QStringLiteral("Größe zwischen"));
  QCOMPARE(dialog.Validate(), QStringLiteral("Namen / Namen verwenden : Nicht alles ausschließen"));
}

// ---- Enabled rules ----

void TFilterDialogTest::TheCodesDecideWhichControlsAreEnabled_data() {
  QTest::addColumn<bool>("on");
  QTest::addColumn<int>("dateCode");
  QTest::addColumn<int>("sizeCode");
  for (bool on : {false, true}) {
    for (int code = 50; code <= 58; ++code) {
      const int sizeCode = 70 + (code - 50) % 3;
      QTest::addRow("%s, dates %d, size %d", on ? "on" : "off", code, sizeCode) << on << code << sizeCode;
    }
  }
}

void TFilterDialogTest::TheCodesDecideWhichControlsAreEnabled() {
  QFETCH(bool, on);
  QFETCH(int, dateCode);
  QFETCH(int, sizeCode);
  TProcessProfile p;
  p.FilterDT = p.FilterSize = p.FilterAttribute = p.NameFilter.Enabled = on;
  p.FilterDTList = dateCode;
  p.FilterSizeList = sizeCode;
  TPRF_Form dialog;
  dialog.LoadFromProfile(p, true);
  const TFilterAttributesPage& at = *dialog.MN_TSAttributes;
  const bool between = dateCode == 50 || dateCode == 53 || dateCode == 56;
  for (QWidget* w : std::initializer_list<QWidget*>{at.AT_DT, at.AT_Size, at.AT_Attribute})
    QVERIFY(w->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{at.AT_DTList, at.AT_DTDateMin, at.AT_DTTimeMin}) {
    QCOMPARE(w->isEnabled(), on);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{at.AT_LDTOperator, at.AT_DTDateMax, at.AT_DTTimeMax}) {
    QCOMPARE(w->isEnabled(), on && between);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{at.AT_SizeList, at.AT_SizeMin, at.AT_UnitList}) {
    QCOMPARE(w->isEnabled(), on);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{at.AT_LSizeOperator, at.AT_SizeMax}) {
    QCOMPARE(w->isEnabled(), on && sizeCode == 70);
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{at.AT_ReadOnly, at.AT_Hidden, at.AT_Archive, at.AT_System}) {
    QCOMPARE(w->isEnabled(), on);
  }
  const TFilterNamesPage& na = *dialog.MN_TSNames;
  for (QWidget* w : std::initializer_list<QWidget*>{na.NA_NameInclude, na.NA_NameExclude, na.NA_NameList}) {
    QCOMPARE(w->isEnabled(), on);
  }
  QVERIFY(na.NA_NameGroup->isEnabled());

  // A box toggled by the user applies the same rules, also without a click (as assistive
  // technologies toggle it).
  dialog.MN_TSAttributes->AT_DT->toggle();
  QCOMPARE(at.AT_DTDateMax->isEnabled(), !on && between);
  dialog.MN_TSNames->NA_Name->toggle();
  QCOMPARE(na.NA_NameList->isEnabled(), !on);
  dialog.MN_TSAttributes->AT_Size->click();
  QCOMPARE(at.AT_SizeMax->isEnabled(), !on && sizeCode == 70);
}

void TFilterDialogTest::CompressAndIndexNeedAnNtfsSelection() {
  for (bool ntfs : {false, true}) {
    TAppContext context;
    context.AllNtfs = ntfs;
    context.Profile.FilterAttribute = true;
    TPRF_Form dialog;
    bool compress = !ntfs, index = !ntfs, readOnly = false;
    test::WhenModal([&](QWidget*) {
      compress = dialog.MN_TSAttributes->AT_Compress->isEnabled();
      index = dialog.MN_TSAttributes->AT_Index->isEnabled();
      readOnly = dialog.MN_TSAttributes->AT_ReadOnly->isEnabled();
      dialog.reject();
    });
    (void)dialog.ShowFilter(context);
    QCOMPARE(compress, ntfs);
    QCOMPARE(index, ntfs);
    QVERIFY(readOnly);
  }
}

// ---- Transfers, OK and Cancel ----

void TFilterDialogTest::TheFiltersSurviveALoadAndACapture() {
  TProcessProfile p;
  p.FilterAttribute = true;
  p.FilterReadOnly = 0;
  p.FilterHidden = 1;
  p.FilterArchive = 2;
  p.FilterSystem = 1;
  p.FilterCompress = 0;
  p.FilterIndex = 1;
  p.FilterDT = true;
  p.FilterDTList = 57;
  p.FilterDTDateMin = EncodeDateTime(1801, 2, 3);
  p.FilterDTTimeMin = EncodeDateTime(1899, 12, 30, 4, 5, 6);
  p.FilterDTDateMax = EncodeDateTime(2031, 7, 8);
  p.FilterDTTimeMax = EncodeDateTime(1899, 12, 30, 23, 59, 59);
  p.FilterSize = true;
  p.FilterSizeList = 72;
  p.FilterSizeMin = 12;
  p.FilterSizeMax = 2147483647;
  p.FilterUnitList = 83;
  p.NameFilter.Enabled = true;
  p.NameFilter.Include = false;
  p.NameFilter.Group = true;
  p.NameFilter.Patterns = {"-F *.jpg", "", "# keep", "-T /photos/2020"};

  TPRF_Form dialog;
  dialog.LoadFromProfile(p, false);
  QCOMPARE(dialog.MN_TSAttributes->AT_Hidden->checkState(), Qt::Checked);
  QCOMPARE(dialog.MN_TSAttributes->AT_Archive->checkState(), Qt::PartiallyChecked);
  QVERIFY(dialog.MN_TSNames->NA_NameExclude->isChecked());
  QVERIFY(dialog.MN_TSAttributes->AT_DTTimeMin->Edit()->displayFormat().contains(QLatin1String("AP")));
  TProcessProfile back;
  dialog.CaptureProfile(back);
  QCOMPARE(back.FilterAttribute, true);
  QCOMPARE((std::vector<int32_t>{back.FilterReadOnly, back.FilterHidden, back.FilterArchive,
                                 back.FilterSystem, back.FilterCompress, back.FilterIndex}),
           (std::vector<int32_t>{0, 1, 2, 1, 0, 1}));
  QCOMPARE(back.FilterDT, true);
  QCOMPARE(back.FilterDTList, 57);
  QCOMPARE(back.FilterDTDateMin, p.FilterDTDateMin);
  QCOMPARE(back.FilterDTTimeMin, p.FilterDTTimeMin);
  QCOMPARE(back.FilterDTDateMax, p.FilterDTDateMax);
  QCOMPARE(back.FilterDTTimeMax, p.FilterDTTimeMax);
  QCOMPARE(back.FilterSize, true);
  QCOMPARE(back.FilterSizeList, 72);
  QCOMPARE(back.FilterSizeMin, 12);
  QCOMPARE(back.FilterSizeMax, 2147483647);
  QCOMPARE(back.FilterUnitList, 83);
  QCOMPARE(back.NameFilter.Enabled, true);
  QCOMPARE(back.NameFilter.Include, false);
  QCOMPARE(back.NameFilter.Group, true);
  QCOMPARE(back.NameFilter.Patterns, p.NameFilter.Patterns);

  // A size text that is no whole number is captured as 0.
  dialog.MN_TSAttributes->AT_SizeMin->setText(QStringLiteral("12x"));
  dialog.CaptureProfile(back);
  QCOMPARE(back.FilterSizeMin, 0);
}

void TFilterDialogTest::OkCapturesAndMarksAChange() {
  for (bool change : {false, true}) {
    TAppContext context;
    TPRF_Form dialog;
    test::WhenModal([&](QWidget*) {
      if (change) {
        dialog.MN_TSAttributes->AT_Size->click();
        for (QLineEdit* edit : {dialog.MN_TSAttributes->AT_SizeMin, dialog.MN_TSAttributes->AT_SizeMax}) {
          edit->selectAll();
          QTest::keyClicks(edit, edit == dialog.MN_TSAttributes->AT_SizeMin ? "5" : "9");
        }
      }
      dialog.MN_ButtonOK->click();
    });
    QCOMPARE(dialog.ShowFilter(context), change);
    QCOMPARE(context.PendingChanges, change);
    QCOMPARE(context.Profile.FilterSize, change);
    QCOMPARE(context.Profile.FilterSizeMin, change ? 5 : 0);
  }
}

void TFilterDialogTest::CancelCapturesNothing() {
  TAppContext context;
  context.Profile.FilterDT = true;
  TPRF_Form dialog;
  for (const char* how : {"Cancel", "Escape"}) {
    test::WhenModal([&](QWidget*) {
      dialog.MN_TSAttributes->AT_DT->click();
      dialog.MN_TSNames->NA_Name->click();
      dialog.FormDropFiles({QStringLiteral("/tmp/a.jpg")});
      if (QByteArray(how) == "Cancel") {
        dialog.MN_ButtonCancel->click();
      } else {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      }
    });
    QVERIFY(!dialog.ShowFilter(context));
    QVERIFY2(context.Profile.FilterDT, how);
    QVERIFY(!context.Profile.NameFilter.Enabled);
    QVERIFY(context.Profile.NameFilter.Patterns.empty());
    QVERIFY(!context.PendingChanges);
  }
}

void TFilterDialogTest::TheMainWindowOpensItAndShowsThatFiltersAreActive() {
  TFormFixture f;
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  form.show();
  QVERIFY(!form.Properties()->PR_Config->isVisible());
  QString caption;
  test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TPRF_Form*>(modal);
    QVERIFY(dialog);
    caption = dialog->windowTitle();
    dialog->MN_TSAttributes->AT_Attribute->click();
    dialog->MN_ButtonOK->click();
  });
  form.Properties()->PR_ButtonAdvanced->click();
  QCOMPARE(caption, QStringLiteral("Configure Filter"));
  QVERIFY(form.Context().Profile.FilterAttribute);
  QVERIFY(form.Context().PendingChanges);
  QVERIFY(form.Properties()->PR_Config->isVisible());
  QVERIFY(form.MN_ButtonApply->isEnabled());
  test::SaveScreenshot(form.findChild<TPRF_Form*>(), QStringLiteral("filter-dialog"));
}

// ---- Drops ----

void TFilterDialogTest::DropsAddOneLinePerItemOrGroup_data() {
  QTest::addColumn<bool>("group");
  QTest::addColumn<QString>("memo");
  QTest::addColumn<QStringList>("dropped");  // relative to the fixture folder; "/" at the end: a folder
  QTest::addColumn<QStringList>("lines");    // "~" stands for the fixture folder

  QTest::newRow("two photos, grouped")
      << true << QString() << QStringList{"pics/a.jpg", "pics/b.jpg"} << QStringList{"~/pics/*.jpg"};
  QTest::newRow("two photos, not grouped") << false << QString() << QStringList{"pics/a.jpg", "pics/b.jpg"}
                                           << QStringList{"~/pics/a.jpg", "~/pics/b.jpg"};
  QTest::newRow("a folder, a file without extension")
      << true << QString() << QStringList{"pics/", "pics/README"} << QStringList{"~/pics", "~/pics/README"};
  QTest::newRow("the last dot decides")
      << true << QString() << QStringList{"pics/x.tar.gz", "pics/y.gz"} << QStringList{"~/pics/*.gz"};
  QTest::newRow("lines already there stay single")
      << true << "# mine\n~/pics/*.jpg\n"
      << QStringList{"pics/a.jpg", "pics/c.png"} << QStringList{"# mine", "~/pics/*.jpg", "~/pics/*.png"};
  QTest::newRow("a memo without a final line break")
      << false << "*.tmp" << QStringList{"pics/a.jpg"} << QStringList{"*.tmp", "~/pics/a.jpg"};
}

void TFilterDialogTest::DropsAddOneLinePerItemOrGroup() {
  QFETCH(bool, group);
  QFETCH(QString, memo);
  QFETCH(QStringList, dropped);
  QFETCH(QStringList, lines);
  test::TTempDir dir;
  const QString root = Q(dir.Str());
  QStringList paths;
  for (const QString& name : dropped) {
    const std::string path = dir.Child(name.toStdString());
    if (name.endsWith(QLatin1Char('/'))) {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      test::WriteFile(path, "x");
    }
    paths << Q(path);
  }
  TProcessProfile p;
  p.NameFilter.Group = group;
  TPRF_Form dialog;
  dialog.LoadFromProfile(p, true);
  memo.replace(QLatin1Char('~'), root);
  dialog.MN_TSNames->NA_NameList->setPlainText(memo);
  Drop(&dialog, paths);
  QStringList expected;
  for (QString line : lines) expected << line.replace(QLatin1Char('~'), root);
  QCOMPARE(dialog.MN_TSNames->Lines(), expected);
}

void TFilterDialogTest::TenThousandGroupedFilesGiveOneLinePerFolderAndExtension() {
  test::TTempDir dir;
  const char* extensions[] = {".jpg", ".png", ".txt", ".nef", ".xmp"};
  QStringList paths;
  for (const char* folder : {"one", "two"}) {
    std::filesystem::create_directories(dir.Child(folder));
    for (int i = 0; i < 5000; ++i) {
      // Names only: an item that does not exist (any more) is taken as a file.
      paths << Q(dir.Child(std::string(folder) + "/f" + std::to_string(i) + extensions[i % 5]));
    }
  }
  TProcessProfile p;
  p.NameFilter.Group = true;
  TPRF_Form dialog;
  dialog.LoadFromProfile(p, true);
  Drop(&dialog, paths);
  const QStringList lines = dialog.MN_TSNames->Lines();
  QCOMPARE(lines.size(), 10);
  QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), 10);
  QVERIFY(lines.contains(Q(dir.Child("two")) + "/*.xmp"));
}

// ---- Placement ----

void TFilterDialogTest::ItOpensBesideTheMainWindow_data() {
  QTest::addColumn<QRect>("main");
  QTest::addColumn<QRect>("workArea");
  QTest::addColumn<QPoint>("filter");
  QTest::addColumn<QPoint>("report");
  const QRect screen(0, 0, 1920, 1040);
  // Sizes: the filter dialog 448 × 362, the report window 650 × 340; the main window 480 × 598.
  QTest::newRow("room on the right") << QRect(100, 200, 480, 598) << screen << QPoint(175, 318)
                                     << QPoint(175, 329);
  // 1920 − (1397 + 448) = 75: exactly 75 pixels left is not closer than 75.
  QTest::newRow("filter exactly 75 from the edge")
      << QRect(1322, 200, 480, 598) << screen << QPoint(1397, 318) << QPoint(1077, 329);
  QTest::newRow("filter 74 from the edge")
      << QRect(1323, 200, 480, 598) << screen << QPoint(1248, 318) << QPoint(1078, 329);
  // 1195 + 650 + 75 = 1920: still inside.
  QTest::newRow("report exactly at the edge")
      << QRect(1120, 200, 480, 598) << screen << QPoint(1195, 318) << QPoint(1195, 329);
  QTest::newRow("a main window at the bottom")
      << QRect(100, 600, 480, 598) << screen << QPoint(175, 678) << QPoint(175, 700);
  QTest::newRow("a second screen") << QRect(2000, 100, 480, 598) << QRect(1920, 0, 1280, 1024)
                                   << QPoint(2075, 218) << QPoint(2075, 229);
}

void TFilterDialogTest::ItOpensBesideTheMainWindow() {
  QFETCH(QRect, main);
  QFETCH(QRect, workArea);
  QFETCH(QPoint, filter);
  QFETCH(QPoint, report);
  QCOMPARE(PlaceFilterDialog(main, QSize(448, 362), workArea), filter);
  QCOMPARE(PlaceReportWindow(main, QSize(650, 340), workArea), report);
}

FENNROW_UI_TEST_MAIN(TFilterDialogTest)
#include "TFilterDialogTest.moc"
