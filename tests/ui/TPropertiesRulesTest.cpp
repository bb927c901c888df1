// Which controls of the Properties page are enabled, shown and offered, over selections and
// profiles, as the window shows them after start-up.
#include <QtTest>

#include "support/UUiTestSupport.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

using Codes = QList<int>;

struct TSelection {
  int Files = 0;
  int Folders = 0;
  bool Jpeg = false;
};

std::vector<std::string> MakeSelection(TFormFixture& f, const TSelection& s) {
  std::vector<std::string> paths;
  for (int i = 0; i < s.Files; ++i) {
    paths.push_back(
        f.File((s.Jpeg && i == 0 ? "p" + std::to_string(i) + ".jpg" : "f" + std::to_string(i) + ".txt")));
  }
  for (int i = 0; i < s.Folders; ++i) {
    const std::string folder = f.Folder("d" + std::to_string(i));
    f.File("d" + std::to_string(i) + "/inner.txt");
    paths.push_back(folder);
  }
  return paths;
}

// "CMAP": the rows in Advanced mode.
void SetAdvanced(TProcessProfile& p, const QString& rows) {
  p.DateTime.Created.Advanced = rows.contains(QLatin1Char('C'));
  p.DateTime.Modified.Advanced = rows.contains(QLatin1Char('M'));
  p.DateTime.Accessed.Advanced = rows.contains(QLatin1Char('A'));
  p.DateTime.Photo.Advanced = rows.contains(QLatin1Char('P'));
}

Codes ToCodes(const std::vector<int>& codes) {
  return Codes(codes.begin(), codes.end());
}

bool TabVisible(TPropertiesPage& pr, QWidget* page) {
  return pr.PR_Selector->isTabVisible(pr.PR_Selector->indexOf(page));
}

}  // namespace

class TPropertiesRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void SelectionDecidesWhatIsEnabled_data();
  void SelectionDecidesWhatIsEnabled();
  void ListsOfferOnlyTheModesThatApply_data();
  void ListsOfferOnlyTheModesThatApply();
  void AnExtensionModeFallsBackWhenFoldersOnlyIsChosen();
  void DatePagesFollowTheModesInUse_data();
  void DatePagesFollowTheModesInUse();
  void AddingMissingPhotoDatesNeedsACompleteValue_data();
  void AddingMissingPhotoDatesNeedsACompleteValue();
  void AHiddenPageHandsOverToAVisibleNeighbour();
};

void TPropertiesRulesTest::SelectionDecidesWhatIsEnabled_data() {
  QTest::addColumn<int>("files");
  QTest::addColumn<int>("folders");
  QTest::addColumn<bool>("jpeg");
  QTest::addColumn<bool>("subDir");
  QTest::addColumn<int>("target");
  QTest::addColumn<bool>("dates");
  // expected
  QTest::addColumn<bool>("attributes");
  QTest::addColumn<bool>("subDirEnabled");
  QTest::addColumn<QString>("radios");  // enabled: A(ll) F(iles) D(folders)
  QTest::addColumn<int>("targetAfter");
  QTest::addColumn<bool>("photoPage");
  QTest::addColumn<bool>("rows");
  QTest::addColumn<bool>("systemHint");

  const int all = 0, files = 1, folders = 2;
  QTest::newRow("nothing selected, drop mode")
      << 0 << 0 << false << false << all << true << false << false << "" << all << false << false << false;
  QTest::newRow("one file") << 1 << 0 << false << false << all << true << true << false << "AF" << all
                            << false << true << true;
  QTest::newRow("one photo, files only")
      << 1 << 0 << true << false << files << true << true << false << "AF" << files << true << true << true;
  QTest::newRow("one photo, all items")
      << 1 << 0 << true << false << all << true << true << false << "AF" << all << false << true << true;
  QTest::newRow("two files, folders only falls back to all")
      << 2 << 0 << false << false << folders << true << true << false << "AF" << all << false << true << true;
  QTest::newRow("one folder walked, files only")
      << 0 << 1 << false << true << files << true << true << true << "AFD" << files << true << true << true;
  QTest::newRow("one folder not walked, files only falls back to all")
      << 0 << 1 << false << false << files << true << true << true << "AD" << all << false << true << true;
  QTest::newRow("two files and two folders, folders only")
      << 2 << 2 << false << false << folders << true << true << true << "AFD" << folders << false << true
      << true;
  QTest::newRow("date stamps off") << 1 << 0 << false << false << all << false << true << false << "AF" << all
                                   << false << false << false;
}

void TPropertiesRulesTest::SelectionDecidesWhatIsEnabled() {
  QFETCH(int, files);
  QFETCH(int, folders);
  QFETCH(bool, jpeg);
  QFETCH(bool, subDir);
  QFETCH(int, target);
  QFETCH(bool, dates);
  QFETCH(bool, attributes);
  QFETCH(bool, subDirEnabled);
  QFETCH(QString, radios);
  QFETCH(int, targetAfter);
  QFETCH(bool, photoPage);
  QFETCH(bool, rows);
  QFETCH(bool, systemHint);

  TFormFixture f;
  TProcessProfile p;
  p.SubDir = subDir;
  p.ProcessTarget = static_cast<TProcessTarget>(target);
  p.DateTime.Enabled = dates;
  f.Store(p);
  const auto paths = MakeSelection(f, {files, folders, jpeg});
  TMN_Form& form = f.Start(paths.empty() ? std::string() : TFormFixture::Payload(0, paths));
  TPropertiesPage& pr = *form.Properties();

  for (QWidget* w :
       std::initializer_list<QWidget*>{pr.PR_ReadOnly, pr.PR_Hidden, pr.PR_Archive, pr.PR_System, pr.PR_LName,
                                       pr.PR_NameList, pr.PR_DateTime, pr.PR_LProcess}) {
    QVERIFY2(w->isEnabled() == attributes, qPrintable(w->objectName()));
  }
  // The temporary folder is no NTFS volume.
  QVERIFY(!pr.PR_Compress->isEnabled());
  QVERIFY(!pr.PR_Index->isEnabled());
  QCOMPARE(pr.PR_SubDir->isEnabled(), subDirEnabled);
  QCOMPARE(pr.PR_ProcessAll->isEnabled(), radios.contains(QLatin1Char('A')));
  QCOMPARE(pr.PR_ProcessFile->isEnabled(), radios.contains(QLatin1Char('F')));
  QCOMPARE(pr.PR_ProcessFolder->isEnabled(), radios.contains(QLatin1Char('D')));
  QCOMPARE(static_cast<int>(pr.Target()), targetAfter);
  QCOMPARE(TabVisible(pr, pr.PR_TSPicture), photoPage);
  QVERIFY(TabVisible(pr, pr.PR_TSGeneral));
  QVERIFY(TabVisible(pr, pr.PR_TSMask));
  QCOMPARE(pr.Row(TRowId::Created).Date->isEnabled(), rows);
  QCOMPARE(pr.Row(TRowId::Accessed).Toggle->isEnabled(), rows);
  QCOMPARE(pr.PR_LSystemHint->isVisibleTo(&pr), systemHint);
  QCOMPARE(pr.PR_MaskDay->isEnabled(), attributes && dates);
  // Drop mode can always open the filters; with a selection so can the shell mode.
  QVERIFY(pr.PR_ButtonAdvanced->isEnabled());
  QCOMPARE(form.MN_Simulate->isEnabled(), attributes);
  QVERIFY(form.MN_ButtonOK->isEnabled());
  QVERIFY(form.MN_ButtonCancel->isEnabled());
  QVERIFY(!form.MN_ButtonApply->isEnabled());  // nothing changed yet
}

void TPropertiesRulesTest::ListsOfferOnlyTheModesThatApply_data() {
  QTest::addColumn<int>("files");
  QTest::addColumn<int>("folders");
  QTest::addColumn<bool>("jpeg");
  QTest::addColumn<bool>("subDir");
  QTest::addColumn<int>("target");
  QTest::addColumn<QString>("advanced");
  QTest::addColumn<Codes>("created");
  QTest::addColumn<Codes>("photo");  // empty: not in Advanced mode
  QTest::addColumn<Codes>("names");

  const Codes allNames{0, 30, 31, 32, 33, 34, 35, 36, 37, 38};
  QTest::newRow("one file offers no sequence")
      << 1 << 0 << false << false << 0 << "C" << Codes{0, 22, 2, 3, 6, 7, 15, 16} << Codes{}
      << Codes{0, 30, 32, 33, 35, 36, 38};
  QTest::newRow("a file and a folder offer a sequence to all items")
      << 1 << 1 << false << false << 0 << "C" << Codes{0, 22, 2, 3, 6, 7, 15, 21, 16} << Codes{}
      << Codes{0, 30, 32, 33, 35, 36, 38};
  QTest::newRow("two files offer a sequence")
      << 2 << 0 << false << false << 1 << "CP" << Codes{0, 22, 2, 3, 6, 7, 15, 21, 16}
      << Codes{0, 22, 2, 3, 5, 6, 7, 15, 21, 16} << allNames;
  QTest::newRow("Modified in Advanced mode is not offered to Created")
      << 2 << 0 << true << false << 1 << "CMP" << Codes{0, 22, 3, 4, 6, 7, 8, 15, 21, 16}
      << Codes{0, 22, 3, 5, 6, 7, 15, 21, 16} << allNames;
  QTest::newRow("two folders, folders only")
      << 0 << 2 << false << false << 2 << "C" << Codes{0, 22, 2, 3, 6, 7, 15, 21, 16, 17, 18, 19, 20}
      << Codes{} << Codes{0, 30, 33, 36};
  QTest::newRow("a walked folder, folders only")
      << 0 << 1 << false << true << 2 << "C" << Codes{0, 22, 2, 3, 6, 7, 15, 16, 17, 18, 19, 20} << Codes{}
      << Codes{0, 30, 33, 36};
  QTest::newRow("a walked folder, files only")
      << 0 << 1 << false << true << 1 << "CP" << Codes{0, 22, 2, 3, 4, 6, 7, 8, 15, 16}
      << Codes{0, 22, 2, 3, 5, 6, 7, 15, 16} << allNames;
}

void TPropertiesRulesTest::ListsOfferOnlyTheModesThatApply() {
  QFETCH(int, files);
  QFETCH(int, folders);
  QFETCH(bool, jpeg);
  QFETCH(bool, subDir);
  QFETCH(int, target);
  QFETCH(QString, advanced);
  QFETCH(Codes, created);
  QFETCH(Codes, photo);
  QFETCH(Codes, names);

  TFormFixture f;
  TProcessProfile p;
  p.SubDir = subDir;
  p.ProcessTarget = static_cast<TProcessTarget>(target);
  p.DateTime.Enabled = true;
  SetAdvanced(p, advanced);
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(0, MakeSelection(f, {files, folders, jpeg})));
  TPropertiesPage& pr = *form.Properties();
  QCOMPARE(ToCodes(pr.Row(TRowId::Created).List->OfferedCodes()), created);
  if (!photo.isEmpty()) QCOMPARE(ToCodes(pr.Row(TRowId::Photo).List->OfferedCodes()), photo);
  QCOMPARE(ToCodes(pr.PR_NameList->OfferedCodes()), names);
  // Advanced mode shows the list in the pickers' place.
  QVERIFY(pr.Row(TRowId::Created).List->isVisibleTo(&pr));
  QVERIFY(!pr.Row(TRowId::Created).Date->isVisibleTo(&pr));
  QVERIFY(pr.Row(TRowId::Accessed).Date->isVisibleTo(&pr));
}

void TPropertiesRulesTest::AnExtensionModeFallsBackWhenFoldersOnlyIsChosen() {
  TFormFixture f;
  TProcessProfile p;
  p.NameList = Code(TNameCode::ExtensionLower);
  p.ProcessTarget = TProcessTarget::ptFiles;
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt"), f.Folder("d")}));
  TPropertiesPage& pr = *form.Properties();
  QCOMPARE(pr.PR_NameList->Code(), Code(TNameCode::ExtensionLower));
  pr.PR_ProcessFolder->click();
  QCOMPARE(ToCodes(pr.PR_NameList->OfferedCodes()), (Codes{0, 30, 33, 36}));
  QCOMPARE(pr.PR_NameList->Code(), 0);
  pr.PR_ProcessFile->click();
  QCOMPARE(pr.PR_NameList->Code(), 0);  // the fallback is kept
  QVERIFY(form.MN_ButtonApply->isEnabled());
}

void TPropertiesRulesTest::DatePagesFollowTheModesInUse_data() {
  QTest::addColumn<int>("createdMode");
  QTest::addColumn<int>("photoMode");
  QTest::addColumn<int>("target");
  QTest::addColumn<bool>("limit");
  QTest::addColumn<QString>("pages");  // S(equence) O(ffset) L(imit) R(andom)

  QTest::newRow("offset") << 15 << 0 << 0 << false << "O";
  QTest::newRow("offset with a limit") << 15 << 0 << 0 << true << "OL";
  QTest::newRow("random") << 16 << 0 << 0 << false << "R";
  QTest::newRow("sequence") << 21 << 0 << 1 << false << "S";
  QTest::newRow("a photo offset counts only for files") << 0 << 15 << 0 << true << "";
  QTest::newRow("a photo offset for files only") << 0 << 15 << 1 << true << "OL";
  QTest::newRow("no mode") << 0 << 0 << 0 << true << "";
}

void TPropertiesRulesTest::DatePagesFollowTheModesInUse() {
  QFETCH(int, createdMode);
  QFETCH(int, photoMode);
  QFETCH(int, target);
  QFETCH(bool, limit);
  QFETCH(QString, pages);

  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Enabled = true;
  p.ProcessTarget = static_cast<TProcessTarget>(target);
  p.DateTime.Created.Advanced = createdMode != 0;
  p.DateTime.Created.List = createdMode;
  p.DateTime.Photo.Advanced = photoMode != 0;
  p.DateTime.Photo.List = photoMode;
  p.DateTime.Limit = limit;
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.jpg"), f.File("b.jpg")}));
  TPropertiesPage& pr = *form.Properties();
  QCOMPARE(TabVisible(pr, pr.PR_TSSequence), pages.contains(QLatin1Char('S')));
  QCOMPARE(TabVisible(pr, pr.PR_TSOffset), pages.contains(QLatin1Char('O')));
  QCOMPARE(TabVisible(pr, pr.PR_TSLimit), pages.contains(QLatin1Char('L')));
  QCOMPARE(TabVisible(pr, pr.PR_TSRandom), pages.contains(QLatin1Char('R')));
  // Date active: the pages' controls are enabled, the second Force box too.
  QVERIFY(pr.PR_OffsetDay->isEnabled());
  QVERIFY(pr.PR_LimitMaxForce->isEnabled());
}

void TPropertiesRulesTest::AddingMissingPhotoDatesNeedsACompleteValue_data() {
  QTest::addColumn<int>("photoMode");  // 0: Basic mode
  QTest::addColumn<bool>("photoTime");
  QTest::addColumn<bool>("createdTime");
  QTest::addColumn<bool>("allMasks");
  QTest::addColumn<bool>("enabled");

  QTest::newRow("basic with date and time") << 0 << true << true << true << true;
  QTest::newRow("basic without the time") << 0 << false << true << true << false;
  QTest::newRow("a mask part off") << 0 << true << true << false << false;
  QTest::newRow("from the Created row with its time") << 1 << true << true << true << true;
  QTest::newRow("from the Created row without its time") << 1 << true << false << true << false;
  QTest::newRow("now") << 22 << false << false << true << true;
  QTest::newRow("an offset") << 15 << true << true << true << false;
}

void TPropertiesRulesTest::AddingMissingPhotoDatesNeedsACompleteValue() {
  QFETCH(int, photoMode);
  QFETCH(bool, photoTime);
  QFETCH(bool, createdTime);
  QFETCH(bool, allMasks);
  QFETCH(bool, enabled);

  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Enabled = true;
  p.ProcessTarget = TProcessTarget::ptFiles;
  p.DateTime.Photo.Advanced = photoMode != 0;
  p.DateTime.Photo.List = photoMode;
  p.DateTime.Photo.Date = true;
  p.DateTime.Photo.Time = photoTime;
  p.DateTime.Created.Time = createdTime;
  p.DateTime.MaskSecond = allMasks;
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.jpg")}));
  QCOMPARE(form.Properties()->PR_PhotoAddExif->isEnabled(), enabled);
}

void TPropertiesRulesTest::AHiddenPageHandsOverToAVisibleNeighbour() {
  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Enabled = true;
  p.DateTime.Created.Advanced = true;
  p.DateTime.Created.List = 15;
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  TPropertiesPage& pr = *form.Properties();
  pr.PR_Selector->setCurrentWidget(pr.PR_TSOffset);
  // The user switches Created back to Basic mode: the Offset page goes away.
  pr.Row(TRowId::Created).Toggle->click();
  QVERIFY(!TabVisible(pr, pr.PR_TSOffset));
  QVERIFY(pr.PR_Selector->isTabVisible(pr.PR_Selector->currentIndex()));
  QVERIFY(pr.PR_Selector->currentWidget() != pr.PR_TSOffset);
}

FENNROW_UI_TEST_MAIN(TPropertiesRulesTest)
#include "TPropertiesRulesTest.moc"
