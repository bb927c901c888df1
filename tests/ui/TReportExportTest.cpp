// The export as the main window starts it: the files and the message with its folder link, the
// explanation and the folder dialog when the stored location is unusable, and Ctrl+Export, which
// asks every time and stores nothing.
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "core/UPaths.h"
#include "i18n/UMessages.h"
#include "support/UUiTestSupport.h"
#include "ui/UDLG.h"
#include "ui/UREP.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

TGlobalSettings Quiet() {
  TGlobalSettings g;
  g.ShowConfirmation = false;
  g.ShowAlwaysReport = false;
  return g;
}

// A profile whose real run changes the file and keeps its report row.
TProcessProfile ReportingProfile(const std::string& location) {
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  p.DetailedLogging = true;
  p.ExportHeader = false;
  p.ExportAutoCreate = false;
  p.ShowExportConfirmation = false;
  p.ExportLocation = location;
  return p;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folder dialog's answers, and where each was opened.
struct TFolderAnswers {
  explicit TFolderAnswers(TMN_Form& form, QString answer) : Answer(std::move(answer)) {
    form.SelectFolder = [this](const QString&, const QString& start) {
      Starts << start;
      return Answer;
    };
  }
  QString Answer;
  QStringList Starts;
};

}  // namespace

class TReportExportTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { Messages().Reset(); }
  void ExportWritesTheListsAndNamesThemWithAFolderLink();
  void AnUnusableLocationIsExplainedAndAFolderAsked_data();
  void AnUnusableLocationIsExplainedAndAFolderAsked();
  void CtrlExportAsksEveryTimeAndStoresNothing();
};

void TReportExportTest::ExportWritesTheListsAndNamesThemWithAFolderLink() {
  Messages().LoadFromText("[REP_Form]\nREP_Form.MN_SuccessList.Column[0].Caption=Name vorher\n");
  TFormFixture f;
  const std::string reports = f.Folder("reports");
  TProcessProfile p = ReportingProfile(reports);
  p.ShowExportConfirmation = true;
  f.Store(p, Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  form.show();
  form.MN_ButtonApply->click();
  QCOMPARE(form.ReportWindow()->MN_SuccessList->model()->rowCount(), 1);

  QString message, prefix, link;
  QString opened;
  const auto opener = TDLG_Form::Opener;
  TDLG_Form::Opener = [&opened](const QString& target) {
    opened = target;
    return true;
  };
  test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TDLG_Form*>(modal);
    QVERIFY(dialog);
    message = dialog->MN_LProcess->text();
    prefix = dialog->MN_LLinkPrefix->text();
    link = dialog->MN_LLink->text();
    QTest::mouseClick(dialog->MN_LLink, Qt::LeftButton);
    dialog->MN_ButtonOK->click();
  });
  form.Reporting()->RS_ButtonExport->click();
  TDLG_Form::Opener = opener;

  const std::vector<std::string> files = FilesIn(reports);
  QCOMPARE(files.size(), size_t(2));
  QVERIFY(EndsWith(files[0], " - FW Success.txt"));
  QVERIFY(EndsWith(files[1], " - FW Summary.txt"));
  QCOMPARE(message, QStringLiteral("The following reports were generated:\n\n") +
                        QString::fromStdString(files[1]) + QLatin1Char('\n') +
                        QString::fromStdString(files[0]));
  QCOMPARE(prefix, QStringLiteral("in folder"));
  QCOMPARE(link, QString::fromStdString(reports));
  QCOMPARE(opened, QString::fromStdString(reports));
  // The lists' current captions, the translated one included.
  QVERIFY2(FirstLine(reports + "/" + files[0]).rfind("Name vorher\tName - After\tFolder\t", 0) == 0,
           FirstLine(reports + "/" + files[0]).c_str());
}

void TReportExportTest::AnUnusableLocationIsExplainedAndAFolderAsked_data() {
  QTest::addColumn<bool>("automatic");
  QTest::addColumn<bool>("choose");
  QTest::newRow("Export, a folder chosen") << false << true;
  QTest::newRow("Export, the dialog cancelled") << false << false;
  QTest::newRow("after a real run, a folder chosen") << true << true;
}

void TReportExportTest::AnUnusableLocationIsExplainedAndAFolderAsked() {
  QFETCH(bool, automatic);
  QFETCH(bool, choose);
  TFormFixture f;
  const std::string missing = f.Dir().Child("gone");
  const std::string chosen = f.Folder("chosen");
  TProcessProfile p = ReportingProfile(missing);
  p.ExportAutoCreate = automatic;
  f.Store(p, Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  TFolderAnswers answers(form, choose ? QString::fromStdString(chosen) : QString());
  form.show();
  QString explanation;
  if (automatic) test::CaptureModalText(&explanation);
  form.MN_ButtonApply->click();
  if (!automatic) {
    test::CaptureModalText(&explanation);
    form.Reporting()->RS_ButtonExport->click();
  }
  QCOMPARE(explanation, QString::fromStdString(Messages().Text(TMessageId::MSG_RSLogPathError)));
  QCOMPARE(answers.Starts, QStringList{QString::fromStdString(DesktopFolder())});
  QCOMPARE(FilesIn(chosen).size(), size_t(choose ? 2 : 0));
  const std::string stored = choose ? chosen : missing;
  QCOMPARE(form.Context().Profile.ExportLocation, stored);
  QCOMPARE(form.Settings()->GS_ExportLocation->text(), QString::fromStdString(stored));
}

void TReportExportTest::CtrlExportAsksEveryTimeAndStoresNothing() {
  TFormFixture f;
  const std::string stored = f.Folder("stored");
  const std::string once = f.Folder("once");
  f.Store(ReportingProfile(stored), Quiet());
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  TFolderAnswers answers(form, QString::fromStdString(once));
  form.show();
  form.MN_ButtonApply->click();
  form.MN_Selector->setCurrentWidget(form.Reporting());
  QTest::mouseClick(form.Reporting()->RS_ButtonExport, Qt::LeftButton, Qt::ControlModifier);
  QCOMPARE(answers.Starts, QStringList{QString::fromStdString(DesktopFolder())});
  QCOMPARE(FilesIn(once).size(), size_t(2));
  QVERIFY(FilesIn(stored).empty());
  QCOMPARE(form.Context().Profile.ExportLocation, stored);
  QCOMPARE(form.Settings()->GS_ExportLocation->text(), QString::fromStdString(stored));

  // Without Ctrl the stored location serves, without a question.
  QTest::mouseClick(form.Reporting()->RS_ButtonExport, Qt::LeftButton, Qt::NoModifier);
  QCOMPARE(answers.Starts.size(), 1);
  QCOMPARE(FilesIn(stored).size(), size_t(2));
}

FENNROW_UI_TEST_MAIN(TReportExportTest)
#include "TReportExportTest.moc"
