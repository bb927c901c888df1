// The confirmation, information and reset dialogs: their buttons, their layout, their link.
#include <QtTest>

#include "support/UUiTestSupport.h"
#include "ui/UCFM.h"
#include "ui/UDLG.h"
#include "ui/URST.h"

using namespace fennrow;

class TDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void TheConfirmationAnswers_data();
  void TheConfirmationAnswers();
  void TheInformationDialogWithoutALinkShowsOnlyTheMessage();
  void TheLinkOpensOnlyATarget_data();
  void TheLinkOpensOnlyATarget();
  void TheResetIsConfirmedOnlyByYes_data();
  void TheResetIsConfirmedOnlyByYes();
};

void TDialogsTest::TheConfirmationAnswers_data() {
  QTest::addColumn<bool>("simulationIn");
  QTest::addColumn<QString>("action");  // enter, escape, ok, untick+ok
  QTest::addColumn<bool>("confirmed");
  QTest::addColumn<bool>("simulationOut");
  QTest::newRow("Enter cancels") << true << "enter" << false << true;
  QTest::newRow("Escape cancels") << false << "escape" << false << false;
  QTest::newRow("OK keeps a simulation") << true << "ok" << true << true;
  QTest::newRow("unticking the simulation makes a real run") << true << "untick+ok" << true << false;
  QTest::newRow("ticking it makes a simulation") << false << "untick+ok" << true << true;
}

void TDialogsTest::TheConfirmationAnswers() {
  QFETCH(bool, simulationIn);
  QFETCH(QString, action);
  QFETCH(bool, confirmed);
  QFETCH(bool, simulationOut);
  TCFM_Form dialog;
  test::WhenModal([&](QWidget*) {
    QVERIFY(dialog.MN_ButtonCancel->isDefault());
    QCOMPARE(dialog.MN_Simulate->isChecked(), simulationIn);
    if (action == QLatin1String("enter")) {
      QTest::keyClick(&dialog, Qt::Key_Return);
    } else if (action == QLatin1String("escape")) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      if (action.startsWith(QLatin1String("untick"))) dialog.MN_Simulate->click();
      dialog.MN_ButtonOK->click();
    }
  });
  bool simulation = simulationIn;
  QCOMPARE(dialog.ConfirmRun(simulation), confirmed);
  QCOMPARE(simulation, simulationOut);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Processing Confirmation"));
}

void TDialogsTest::TheInformationDialogWithoutALinkShowsOnlyTheMessage() {
  auto heightFor = [](const QString& message, const QString& link) {
    TDLG_Form dialog;
    dialog.SetTexts(message, QStringLiteral("in folder"), link, link);
    dialog.LayOut();
    if (link.isEmpty()) {
      QTest::qVerify(!dialog.MN_LLinkPrefix->isVisibleTo(&dialog), "prefix hidden", "", __FILE__, __LINE__);
      QTest::qVerify(!dialog.MN_LLink->isVisibleTo(&dialog), "link hidden", "", __FILE__, __LINE__);
    }
    // The OK button sits 12 pixels below the panel, 8 from the right edge, 10 above the bottom.
    QTest::qCompare(dialog.MN_ButtonOK->geometry().top(), dialog.Panel->geometry().bottom() + 1 + 12, "top",
                    "", __FILE__, __LINE__);
    QTest::qCompare(dialog.MN_ButtonOK->geometry().right() + 1, dialog.width() - 8, "right", "", __FILE__,
                    __LINE__);
    return dialog.height();
  };
  const int one = heightFor(QStringLiteral("One line."), {});
  const int three = heightFor(QStringLiteral("One line.\nTwo lines.\nThree lines."), {});
  const int withLink = heightFor(QStringLiteral("One line."), QStringLiteral("/tmp/reports"));
  const int lineHeight = QFontMetrics(QApplication::font()).lineSpacing();
  QVERIFY2(three - one >= 2 * lineHeight - 2 && three - one <= 2 * lineHeight + 2,
           qPrintable(QStringLiteral("%1 %2 %3").arg(one).arg(three).arg(lineHeight)));
  QVERIFY(withLink > one);

  TDLG_Form dialog;
  dialog.SetTexts(QStringLiteral("Done"), QStringLiteral("in folder"), QStringLiteral("/tmp/x"),
                  QStringLiteral("/tmp/x"));
  dialog.LayOut();
  QVERIFY(dialog.MN_LLink->isVisibleTo(&dialog));
  // The link follows the prefix on its line, one blank apart.
  QCOMPARE(dialog.MN_LLink->y(), dialog.MN_LLinkPrefix->y());
  QVERIFY(dialog.MN_LLink->x() > dialog.MN_LLinkPrefix->geometry().right());
}

void TDialogsTest::TheLinkOpensOnlyATarget_data() {
  QTest::addColumn<QString>("target");
  QTest::newRow("a folder") << "/tmp/reports";
  QTest::newRow("no target") << "";
}

void TDialogsTest::TheLinkOpensOnlyATarget() {
  QFETCH(QString, target);
  QStringList opened;
  const auto previous = TDLG_Form::Opener;
  TDLG_Form::Opener = [&](const QString& t) {
    opened << t;
    return true;
  };
  test::WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<TDLG_Form*>(modal);
    QTest::mouseClick(dialog->MN_LLink, Qt::LeftButton);
    dialog->MN_ButtonOK->click();
  });
  TDLG_Form::ShowInformation(nullptr, QStringLiteral("Reports written"), QStringLiteral("in folder"),
                             QStringLiteral("reports"), target);
  TDLG_Form::Opener = previous;
  QCOMPARE(opened, target.isEmpty() ? QStringList() : QStringList{target});
}

void TDialogsTest::TheResetIsConfirmedOnlyByYes_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("confirmed");
  QTest::newRow("Enter is No") << "enter" << false;
  QTest::newRow("Escape is No") << "escape" << false;
  QTest::newRow("Yes") << "yes" << true;
}

void TDialogsTest::TheResetIsConfirmedOnlyByYes() {
  QFETCH(QString, action);
  QFETCH(bool, confirmed);
  TRST_Form dialog;
  test::WhenModal([&](QWidget*) {
    QVERIFY(dialog.MN_ButtonNo->isDefault());
    if (action == QLatin1String("yes")) {
      dialog.MN_ButtonYes->click();
    } else {
      QTest::keyClick(&dialog, action == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
    }
  });
  QCOMPARE(dialog.ConfirmReset(), confirmed);
}

FENNROW_UI_TEST_MAIN(TDialogsTest)
#include "TDialogsTest.moc"
