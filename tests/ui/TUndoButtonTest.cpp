// "Undo last run" on the Reporting page: when it may be pressed, its confirmation, and the items
// it gives back, as a person would use it (offscreen).
#include <sys/stat.h>
#include <QtTest>
#include <filesystem>

#include "support/UUiTestSupport.h"
#include "ui/UUND.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

TGlobalSettings Quiet() {
  TGlobalSettings g;
  g.ShowConfirmation = false;
  g.ShowAlwaysReport = true;  // the window stays after a run, on its Reporting page
  return g;
}

bool IsReadOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

struct TFormWithJournals {
  TFormWithJournals() {
    TProcessProfile p;
    p.ReadOnly = AttrSet;
    f.Store(p, Quiet());
    file = f.File("a.txt");
  }
  TMN_Form& Start() {
    TMN_Form& form = f.Start(TFormFixture::Payload(2, {file}));
    form.Context().JournalSettings.Folder = journals.Str();
    form.show();
    form.UpdateControls();
    return form;
  }
  TFormFixture f;
  test::TTempDir journals;
  std::string file;
};

}  // namespace

class TUndoButtonTest : public QObject {
  Q_OBJECT
 private slots:
  void IsDisabledWithoutAJournalOfTheSelection();
  void AfterARunItAsksAndThenGivesTheItemsBack();
  void TheConfirmationsSimulationBoxChangesNothing();
};

void TUndoButtonTest::IsDisabledWithoutAJournalOfTheSelection() {
  TFormWithJournals w;
  TMN_Form& form = w.Start();
  QVERIFY(!form.Reporting()->RS_ButtonUndo->isEnabled());
  // A run of another selection does not make this one undoable.
  TFormFixture other;
  TProcessProfile p;
  p.ReadOnly = AttrSet;
  other.Store(p, Quiet());
  TMN_Form& elsewhere = other.Start(TFormFixture::Payload(2, {other.File("b.txt")}));
  elsewhere.Context().JournalSettings.Folder = w.journals.Str();
  elsewhere.show();
  elsewhere.MN_ButtonApply->click();
  QVERIFY(elsewhere.Reporting()->RS_ButtonUndo->isEnabled());
  form.UpdateControls();
  QVERIFY(!form.Reporting()->RS_ButtonUndo->isEnabled());
}

void TUndoButtonTest::AfterARunItAsksAndThenGivesTheItemsBack() {
  TFormWithJournals w;
  TMN_Form& form = w.Start();
  form.MN_ButtonApply->click();
  QVERIFY(IsReadOnly(w.file));
  QVERIFY(form.Reporting()->RS_ButtonUndo->isEnabled());

  // Cancel is the confirmation's default: nothing is undone.
  test::ClickInModal(QStringLiteral("UND_ButtonCancel"));
  form.Reporting()->RS_ButtonUndo->click();
  QVERIFY(IsReadOnly(w.file));

  QString asked;
  test::WhenModal([&](QWidget* dialog) {
    auto* undo = qobject_cast<TUND_Form*>(dialog);
    QVERIFY(undo);
    asked = undo->UND_LUndo->text();
    test::SaveScreenshot(undo, QStringLiteral("undo-confirmation"));
    undo->UND_ButtonOK->click();
  });
  form.Reporting()->RS_ButtonUndo->click();
  QVERIFY(asked.contains(QStringLiteral("undo the run of")));
  QVERIFY(!IsReadOnly(w.file));
  QCOMPARE(form.MN_Selector->currentWidget(), form.Reporting());
  QCOMPARE(form.Context().Result.FilesSucceeded, 1);
  const QString log = form.Reporting()->RS_BasicLog->toPlainText();
  QVERIFY2(log.contains(QStringLiteral("1 file(s) modified")), qPrintable(log));
  // The page's profile is as it was: the next OK still sets read-only.
  QCOMPARE(form.Context().Profile.ReadOnly, AttrSet);
  // The undo is a run of its own: it can be undone in turn.
  QVERIFY(form.Reporting()->RS_ButtonUndo->isEnabled());
  test::ClickInModal(QStringLiteral("UND_ButtonOK"));
  form.Reporting()->RS_ButtonUndo->click();
  QVERIFY(IsReadOnly(w.file));
}

void TUndoButtonTest::TheConfirmationsSimulationBoxChangesNothing() {
  TFormWithJournals w;
  TMN_Form& form = w.Start();
  form.MN_ButtonApply->click();
  QVERIFY(IsReadOnly(w.file));
  test::WhenModal([](QWidget* dialog) {
    auto* undo = qobject_cast<TUND_Form*>(dialog);
    QVERIFY(undo);
    undo->UND_Simulate->setChecked(true);
    undo->UND_ButtonOK->click();
  });
  form.Reporting()->RS_ButtonUndo->click();
  QVERIFY(IsReadOnly(w.file));
  QCOMPARE(form.Context().Result.FilesSucceeded, 1);  // shown as what would be restored
  QVERIFY(!form.Context().Profile.Simulation);
}

FENNROW_UI_TEST_MAIN(TUndoButtonTest)
#include "TUndoButtonTest.moc"
