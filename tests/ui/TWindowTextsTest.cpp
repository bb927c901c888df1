// Window texts from "messages.ini": captions, hints, items, memo lines, tab texts, accessible
// names, and a translation far longer than the built-in texts.
#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QtTest>

#include "i18n/UMessages.h"
#include "support/UUiTestSupport.h"
#include "ui/UCFM.h"
#include "ui/UWindowTexts.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

// Every caption of the main window's section three times as long.
std::string LongTranslation(TMN_Form& form) {
  std::string ini = "[MN_Form]\n";
  for (QObject* object : form.findChildren<QObject*>()) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(object)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(object)) text = label->text();
    if (text.isEmpty() || object->objectName().isEmpty()) continue;
    ini += "MN_Form." + object->objectName().toStdString() +
           ".Caption=" + (text + " " + text + " " + text).toStdString() + "\n";
  }
  return ini;
}

}  // namespace

class TWindowTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { Messages().Reset(); }
  void WithoutAFileEveryTextIsBuiltIn();
  void AFileReplacesCaptionsHintsItemsAndTabs();
  void MemoLinesAndItemsFollowTheirKeys();
  void AFarLongerTranslationStillFits();
};

void TWindowTextsTest::WithoutAFileEveryTextIsBuiltIn() {
  TFormFixture f;
  TMN_Form& form = f.Start();
  form.show();
  QCOMPARE(form.Properties()->PR_Hidden->text(), QStringLiteral("Hidden"));
  QCOMPARE(form.MN_ButtonOK->text(), QStringLiteral("OK"));
  QCOMPARE(form.MN_Selector->tabText(0), QStringLiteral("Properties"));
  QCOMPARE(form.windowTitle(), QStringLiteral("Fennrow 11"));
  QCOMPARE(form.Properties()->PR_NameList->accessibleName(), QStringLiteral("Change name"));
}

void TWindowTextsTest::AFileReplacesCaptionsHintsItemsAndTabs() {
  Messages().LoadFromText(
      "[MN_Form]\n"
      "MN_Form.PR_Hidden.Caption=Versteckt\n"
      "MN_Form.PR_Hidden.Hint=Nicht sichtbar\n"
      "MN_Form.MN_TSProperties.Caption=Eigenschaften\n"
      "MN_Form.PR_TSMask.Caption=Maske\n"
      "MN_Form.PR_LName.Caption=Name ändern\n"
      "MN_Form.PR_LProcess.Items[1]=Nur Dateien\n"
      "MN_Form.PR_LProcess.Items[7]=ignored\n"
      "MN_Form.MN_DTContextDate.Caption=Datum jetzt\n"
      "MN_Form.MN_FolderSelect.Title=Ordner wählen\n"
      "MN_Form.MN_ButtonApply.Caption=\n"
      "[CFM_Form]\n"
      "CFM_Form.Caption=Bestätigung\n"
      "CFM_Form.MN_ButtonCancel.Caption=Abbrechen\n"
      "[Misc]\n"
      "MSG_GLSimulation=- SIMULATION (de)\n");
  TFormFixture f;
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  QString title;
  form.SelectFolder = [&title](const QString& t, const QString&) {
    title = t;
    return QString();
  };
  form.show();
  TPropertiesPage& pr = *form.Properties();
  QCOMPARE(pr.PR_Hidden->text(), QStringLiteral("Versteckt"));
  QCOMPARE(pr.PR_Hidden->toolTip(), QStringLiteral("Nicht sichtbar"));
  QCOMPARE(form.MN_Selector->tabText(0), QStringLiteral("Eigenschaften"));
  QCOMPARE(pr.PR_Selector->tabText(pr.PR_Selector->indexOf(pr.PR_TSMask)), QStringLiteral("Maske"));
  QCOMPARE(pr.PR_ProcessFile->text(), QStringLiteral("Nur Dateien"));
  QCOMPARE(pr.PR_ProcessAll->text(), QStringLiteral("All"));
  QCOMPARE(form.MN_DTContext->findChild<QAction*>("MN_DTContextDate")->text(), QStringLiteral("Datum jetzt"));
  QCOMPARE(form.MN_ButtonApply->text(), QStringLiteral("Apply"));  // an empty value keeps the text
  // The list's accessible name follows its translated label.
  QCOMPARE(pr.PR_NameList->accessibleName(), QStringLiteral("Name ändern"));
  form.Settings()->GS_ButtonBrowse->click();
  QCOMPARE(title, QStringLiteral("Ordner wählen"));
  form.MN_Simulate->click();
  QCOMPARE(form.windowTitle(), QStringLiteral("Fennrow 11 - SIMULATION (de)"));

  TCFM_Form dialog;
  test::WhenModal([](QWidget* modal) { modal->close(); });
  bool simulation = false;
  (void)dialog.ConfirmRun(simulation);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Bestätigung"));
  QCOMPARE(dialog.MN_ButtonCancel->text(), QStringLiteral("Abbrechen"));
}

void TWindowTextsTest::MemoLinesAndItemsFollowTheirKeys() {
  Messages().LoadFromText(
      "[X_Form]\n"
      "X_Form.Memo.Lines[0]=first\n"
      "X_Form.Memo.Lines[1]=\n"
      "X_Form.Memo.Lines[2]=!Default!\n"
      "X_Form.List.Items[0]=eins\n"
      "X_Form.List.Items[2]=drei\n");
  QWidget window;
  auto* memo = new QPlainTextEdit(QStringLiteral("one\ntwo\nthree\nfour"), &window);
  memo->setObjectName("Memo");
  auto* list = new QComboBox(&window);
  list->setObjectName("List");
  list->addItems({"one", "two"});
  ApplyWindowTexts(&window, "X_Form", Messages());
  QCOMPARE(memo->toPlainText(), QStringLiteral("first\n\nthree\nfour"));
  QCOMPARE(list->itemText(0), QStringLiteral("eins"));
  QCOMPARE(list->itemText(1), QStringLiteral("two"));
  QCOMPARE(list->count(), 2);
}

void TWindowTextsTest::AFarLongerTranslationStillFits() {
  TFormFixture f;
  {
    TMN_Form& probe = f.Start();
    Messages().LoadFromText(LongTranslation(probe));
  }
  TMN_Form& form = f.Start();
  form.show();
  QVERIFY(form.Properties()->PR_Hidden->text().startsWith(QStringLiteral("Hidden Hidden")));
  QVERIFY(form.width() >= 480);
  QVERIFY(form.height() >= 598);
  // Every caption on a line of its own is drawn in full; wrapped labels wrap.
  for (QWidget* page : {static_cast<QWidget*>(form.Properties()), static_cast<QWidget*>(form.Settings())}) {
    form.MN_Selector->setCurrentWidget(page);
    QApplication::processEvents();
    test::SaveScreenshot(&form, QStringLiteral("long-translation-") + page->objectName());
    for (auto* button : page->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(&form) || button->text().isEmpty() || !button->isVisible()) continue;
      const int needed = button->fontMetrics().horizontalAdvance(button->text());
      QVERIFY2(needed <= button->width(), qPrintable(button->objectName() + ": " + button->text()));
    }
    for (auto* label : page->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
          label == form.Properties()->PR_Selected)
        continue;
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(needed <= label->contentsRect().width(),
               qPrintable(label->objectName() + ": " + label->text()));
    }
  }
}

FENNROW_UI_TEST_MAIN(TWindowTextsTest)
#include "TWindowTextsTest.moc"
