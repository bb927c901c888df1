// OK, Apply and Cancel: when a run starts, what it is told, how it ends, and what closing saves.
#include <QtTest>
#include <filesystem>
#include <stdexcept>

#include "support/ULogCapture.h"
#include "support/UUiTestSupport.h"
#include "ui/UCFM.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

bool IsReadOnly(const std::string& path) {
  using std::filesystem::perms;
  return (std::filesystem::status(path).permissions() &
          (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

TGlobalSettings Quiet() {
  TGlobalSettings g;
  g.ShowConfirmation = false;
  g.ShowAlwaysReport = false;
  return g;
}

// Counts the window's runs.
struct TRunCounter {
  explicit TRunCounter(TMN_Form& form) {
    QObject::connect(&form, &TMN_Form::RunFinished, [this] { ++Runs; });
  }
  int Runs = 0;
};

uint32_t StoredDWord(TRegistryStore& registry, const char* key, const char* name, uint32_t missing = 9999) {
  uint32_t value = missing;
  (void)registry.ReadDWord(key, name, value);
  return value;
}

}  // namespace

class TStartProcessingTest : public QObject {
  Q_OBJECT
 private slots:
  void OkWithNothingChangedClosesWithoutARun();
  void AShellVerbLetsOkRunAtOnce_data();
  void AShellVerbLetsOkRunAtOnce();
  void ARangeWhoseMaximumLiesBeforeItsMinimumBlocksTheRun();
  void TheConfirmationsSimulationBoxFlipsTheRun();
  void RefusingTheConfirmationRunsNothing();
  void ARunWhoseItemsAllFailStaysOnTheReportingPage();
  void ASimulationNeverExportsAutomatically();
  void ApplyShowsTheReportOnlyWhenAskedOrFailed();
  void CancelStopsTheRunAndClosingIsRefusedMeanwhile();
  void ARunThatThrowsIsLoggedAndShowsTheReport();
  void ClosingSavesThePropertiesOnlyWhenAsked_data();
  void ClosingSavesThePropertiesOnlyWhenAsked();
  void AfterAResetClosingSavesNothing();
};

void TStartProcessingTest::OkWithNothingChangedClosesWithoutARun() {
  TFormFixture f;
  f.Store(TProcessProfile{}, Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  TRunCounter counter(form);
  form.show();
  QVERIFY(!form.MN_ButtonApply->isEnabled());
  form.MN_ButtonOK->click();
  QVERIFY(!form.isVisible());
  QCOMPARE(counter.Runs, 0);
}

void TStartProcessingTest::AShellVerbLetsOkRunAtOnce_data() {
  QTest::addColumn<int>("verb");
  QTest::newRow("use current") << 1;
  QTest::newRow("use saved") << 2;
}

void TStartProcessingTest::AShellVerbLetsOkRunAtOnce() {
  QFETCH(int, verb);
  TFormFixture f;
  // The model (verb 1) is read-only and lends its state; the saved profile (verb 2) asks for it.
  const std::string model = f.File("model.txt");
  std::filesystem::permissions(model, std::filesystem::perms::owner_read);
  const std::string target = f.File("target.txt");
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  f.Store(p, Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(
      verb, verb == 1 ? std::vector<std::string>{model, target} : std::vector<std::string>{target}));
  TRunCounter counter(form);
  form.show();
  QVERIFY(form.MN_ButtonApply->isEnabled());
  form.MN_ButtonOK->click();
  QCOMPARE(counter.Runs, 1);
  QVERIFY(IsReadOnly(target));
  QVERIFY(!form.isVisible());  // a clean real run without "always report" closes
  QCOMPARE(form.Context().Scope.TotalCount(), 1);
}

void TStartProcessingTest::ARangeWhoseMaximumLiesBeforeItsMinimumBlocksTheRun() {
  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Enabled = true;
  p.DateTime.Created.Advanced = true;
  p.DateTime.Created.List = Code(TTimestampMode::Offset);
  p.DateTime.Modified.Advanced = true;
  p.DateTime.Modified.List = Code(TTimestampMode::Random);
  p.DateTime.Limit = true;
  p.DateTime.LimitDateMin = EncodeDateTime(2024, 5, 1);
  p.DateTime.LimitDateMax = EncodeDateTime(2024, 4, 1);
  p.DateTime.RandomDateMin = EncodeDateTime(2024, 1, 1, 12);
  p.DateTime.RandomTimeMin = EncodeDateTime(2024, 1, 1, 12);
  p.DateTime.RandomDateMax = EncodeDateTime(2024, 1, 1, 11);
  p.DateTime.RandomTimeMax = EncodeDateTime(2024, 1, 1, 11);
  f.Store(p, Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  TRunCounter counter(form);
  QString shown;
  test::CaptureModalText(&shown);
  form.MN_ButtonOK->click();
  QCOMPARE(shown,
           QStringLiteral(
               "Properties / Limit\nMin value > Max value\n\nProperties / Randomize\nMin value > Max value"));
  QCOMPARE(counter.Runs, 0);

  // One range mended: one block.
  form.Properties()->PR_LimitDateMax->SetValue(EncodeDateTime(2024, 6, 1));
  test::CaptureModalText(&shown);
  form.MN_ButtonApply->click();
  QCOMPARE(shown, QStringLiteral("Properties / Randomize\nMin value > Max value"));
  QCOMPARE(counter.Runs, 0);
}

void TStartProcessingTest::TheConfirmationsSimulationBoxFlipsTheRun() {
  TFormFixture f;
  TGlobalSettings g = Quiet();
  g.ShowConfirmation = true;
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  f.Store(p, g);
  const std::string file = f.File("a.txt");
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {file}));
  TRunCounter counter(form);
  form.MN_Simulate->click();
  bool offered = false;
  test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TCFM_Form*>(modal);
    QVERIFY(dialog);
    offered = dialog->MN_Simulate->isChecked();
    dialog->MN_Simulate->click();
    dialog->MN_ButtonOK->click();
  });
  form.MN_ButtonApply->click();
  QVERIFY(offered);
  QCOMPARE(counter.Runs, 1);
  QVERIFY(IsReadOnly(file));  // a real run after all
  QVERIFY(!form.MN_Simulate->isChecked());
  QVERIFY(!form.Context().Profile.Simulation);
}

void TStartProcessingTest::RefusingTheConfirmationRunsNothing() {
  TFormFixture f;
  TGlobalSettings g = Quiet();
  g.ShowConfirmation = true;
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  f.Store(p, g);
  const std::string file = f.File("a.txt");
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {file}));
  TRunCounter counter(form);
  // Enter in the confirmation presses its default button, Cancel.
  test::WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  form.MN_ButtonOK->click();
  QCOMPARE(counter.Runs, 0);
  QVERIFY(!IsReadOnly(file));
  QVERIFY(form.Context().PendingChanges);
}

void TStartProcessingTest::ARunWhoseItemsAllFailStaysOnTheReportingPage() {
  TFormFixture f;
  // This disk cannot store a created time: every item fails and is rolled back.
  TProcessProfile p;
  p.DateTime.Enabled = true;
  p.DateTime.Created.Value = p.DateTime.Modified.Value = p.DateTime.Accessed.Value =
      EncodeDateTime(2001, 2, 3, 4, 5, 6);
  f.Store(p, Quiet());
  const std::string a = f.File("a.txt"), b = f.File("b.txt");
  const auto before = std::filesystem::last_write_time(a);
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {a, b}));
  form.show();
  form.MN_ButtonOK->click();
  QVERIFY(form.isVisible());
  QCOMPARE(form.MN_Selector->currentWidget(), form.Reporting());
  QCOMPARE(form.Context().Result.FilesFailed, 2);
  QCOMPARE(std::filesystem::last_write_time(a), before);
  const QString summary = form.Reporting()->RS_BasicLog->toPlainText();
  // The line names the item; the item engine's reason follows it when it gives one.
  QVERIFY2(summary.contains(QString::fromStdString(a) + " failed"), qPrintable(summary));
  QVERIFY(summary.contains(QStringLiteral("2 file(s) failed")));
  QVERIFY(form.Reporting()->RS_ButtonExport->isEnabled());
  QVERIFY(form.MN_ButtonOK->isEnabled());
  QCOMPARE(form.Context().RunState, TRunState::Idle);
}

void TStartProcessingTest::ASimulationNeverExportsAutomatically() {
  for (bool simulation : {true, false}) {
    TFormFixture f;
    const std::string reports = f.Folder("reports");
    TProcessProfile p;
    p.ReadOnly = AttrSet;
    p.ExportAutoCreate = true;
    p.ShowExportConfirmation = false;
    p.ExportLocation = reports;
    f.Store(p, Quiet());
    TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
    if (simulation) form.MN_Simulate->click();
    form.MN_ButtonApply->click();
    const bool exported = !std::filesystem::is_empty(reports);
    QVERIFY2(exported == !simulation, simulation ? "simulation" : "real run");
  }
}

void TStartProcessingTest::ApplyShowsTheReportOnlyWhenAskedOrFailed() {
  for (bool always : {false, true}) {
    TFormFixture f;
    TGlobalSettings g = Quiet();
    g.ShowAlwaysReport = always;
    TProcessProfile p;
    p.ReadOnly = AttrSet;
    f.Store(p, g);
    TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
    form.show();
    form.MN_ButtonApply->click();
    QVERIFY(form.isVisible());
    QCOMPARE(form.MN_Selector->currentWidget() == form.Reporting(), always);
    QVERIFY(!form.MN_ButtonApply->isEnabled());  // the changes are made
  }
}

void TStartProcessingTest::CancelStopsTheRunAndClosingIsRefusedMeanwhile() {
  TFormFixture f;
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  f.Store(p, Quiet());
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back(f.File("f" + std::to_string(i) + ".txt"));
  TMN_Form& form = f.Start(TFormFixture::Payload(2, files));
  form.show();
  // Between items the engine lets events be handled; the user acts there.
  int turns = 0;
  bool closedDuringRun = true;
  auto pump = form.Context().OnProcessMessages;
  bool detailed = true;
  form.Context().OnProcessMessages = [&] {
    if (++turns == 5) {
      closedDuringRun = form.close();
      // What stays usable during a run, and what waits for its end.
      QVERIFY(form.MN_ButtonCancel->isEnabled());
      QVERIFY(form.Reporting()->RS_DetailedLogging->isEnabled());
      QVERIFY(form.Reporting()->RS_ButtonDetails->isEnabled());
      QVERIFY(!form.MN_ButtonOK->isEnabled());
      QVERIFY(!form.MN_ButtonApply->isEnabled());
      QVERIFY(!form.Properties()->PR_ReadOnly->isEnabled());
      QVERIFY(!form.Settings()->GS_ButtonSave->isEnabled());
      form.Reporting()->RS_DetailedLogging->click();
      detailed = form.Context().Profile.DetailedLogging;
      form.MN_ButtonCancel->click();
    }
    pump();
  };
  test::TLogCapture log;
  form.MN_ButtonOK->click();
  QVERIFY(!closedDuringRun);
  QVERIFY(!detailed);  // switched at once, mid-run
  QVERIFY(form.isVisible());
  const TProcessResult& r = form.Context().Result;
  QVERIFY(r.Cancelled);
  QVERIFY(r.FilesSucceeded > 0 && r.FilesSucceeded < 20);
  QVERIFY(log.Contains("canceled=True"));
  // A cancelled OK run shows no report and leaves the window open, idle again.
  QCOMPARE(form.MN_Selector->currentWidget(), form.Properties());
  QCOMPARE(form.Context().RunState, TRunState::Idle);
  QVERIFY(form.Properties()->PR_ReadOnly->isEnabled());
  QVERIFY(form.close());
}

void TStartProcessingTest::ARunThatThrowsIsLoggedAndShowsTheReport() {
  TFormFixture f;
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  f.Store(p, Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  form.show();
  form.Context().OnProcessMessages = [] { throw std::runtime_error("the disk went away"); };
  test::TLogCapture log;
  form.MN_ButtonOK->click();
  QVERIFY(log.Contains("Processing run execution failed"));
  QVERIFY(log.Contains("the disk went away"));
  QVERIFY(!log.Contains("Processing run completed"));
  QVERIFY(form.isVisible());
  QCOMPARE(form.MN_Selector->currentWidget(), form.Reporting());
  QCOMPARE(form.Context().RunState, TRunState::Idle);
  QVERIFY(form.MN_ButtonOK->isEnabled());
}

void TStartProcessingTest::ClosingSavesThePropertiesOnlyWhenAsked_data() {
  QTest::addColumn<bool>("saveOnExit");
  QTest::newRow("save on exit") << true;
  QTest::newRow("only the settings") << false;
}

void TStartProcessingTest::ClosingSavesThePropertiesOnlyWhenAsked() {
  QFETCH(bool, saveOnExit);
  TFormFixture f;
  TGlobalSettings g = Quiet();
  g.SaveOnExit = saveOnExit;
  f.Store(TProcessProfile{}, g);
  TMN_Form& form = f.Start();
  form.show();
  TPropertiesPage& pr = *form.Properties();
  pr.PR_NameList->SelectCode(Code(TNameCode::NameLower));
  form.Settings()->GS_ShowConfirmation->click();  // on again
  form.move(300, 120);
  QVERIFY(form.close());
  TRegistryStore& r = f.Registry();
  QCOMPARE(StoredDWord(r, "Software\\Fennrow\\Properties", "NameList"), saveOnExit ? 33u : 0u);
  QCOMPARE(StoredDWord(r, "Software\\Fennrow\\Settings", "ShowConfirmation"), 1u);
  std::string position;
  QCOMPARE(r.ReadString("Software\\Fennrow\\Settings", "WindowPosition", position), 0L);
  QCOMPARE(QString::fromStdString(position), QStringLiteral("%1,%2").arg(form.y()).arg(form.x()));
}

void TStartProcessingTest::AfterAResetClosingSavesNothing() {
  TFormFixture f;
  f.Store(TProcessProfile{}, Quiet());
  TMN_Form& form = f.Start();
  form.show();
  test::ClickInModal(QStringLiteral("MN_ButtonYes"));
  form.Settings()->GS_ButtonReset->click();
  QVERIFY(!form.isVisible());
  QVERIFY(!f.Registry().KeyExists("Software\\Fennrow"));
}

FENNROW_UI_TEST_MAIN(TStartProcessingTest)
#include "TStartProcessingTest.moc"
