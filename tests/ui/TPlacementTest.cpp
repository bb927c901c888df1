// Where the main window opens, on fake arrangements of screens.
#include <QtTest>

#include "support/UUiTestSupport.h"
#include "ui/UPlacement.h"

using namespace fennrow;
using Screens = std::vector<TScreenArea>;
Q_DECLARE_METATYPE(Screens)

namespace {

// A 1920 × 1080 screen with a 40-pixel panel at the bottom.
const TScreenArea kMain{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
// A second screen right of it, with its panel at the top.
const TScreenArea kRight{QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994)};
const QSize kWindow(480, 598);

}  // namespace

class TPlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void TheWindowLandsFullyOnTheNearestScreen_data();
  void TheWindowLandsFullyOnTheNearestScreen();
  void TheWindowMovesThereWhenShown();
};

void TPlacementTest::TheWindowLandsFullyOnTheNearestScreen_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QPoint>("payload");
  QTest::addColumn<Screens>("screens");
  QTest::addColumn<QPoint>("expected");

  const QPoint none(NoPosition, NoPosition);
  const QPoint centred((1920 - 480) / 2, (1040 - 598) / 2);
  QTest::newRow("stored top 120, left 300") << "120,300" << none << Screens{kMain} << QPoint(300, 120);
  QTest::newRow("nothing stored: centred") << "-99999,-99999" << none << Screens{kMain} << centred;
  QTest::newRow("garbage") << "not,numbers" << none << Screens{kMain} << centred;
  QTest::newRow("three fields") << "1,2,3" << none << Screens{kMain} << centred;
  QTest::newRow("a hexadecimal field") << "0x10,20" << none << Screens{kMain} << centred;
  QTest::newRow("empty") << "" << none << Screens{kMain} << centred;
  QTest::newRow("crossing the right edge: 15 in")
      << "120,1800" << none << Screens{kMain} << QPoint(1920 - 480 - 15, 120);
  QTest::newRow("crossing the panel: 15 in")
      << "700,300" << none << Screens{kMain} << QPoint(300, 1040 - 598 - 15);
  QTest::newRow("far off every screen") << "-5000,-5000" << none << Screens{kMain, kRight} << QPoint(15, 15);
  QTest::newRow("on a screen that is gone")
      << "100,2500" << none << Screens{kMain} << QPoint(1920 - 480 - 15, 100);
  QTest::newRow("on the second screen") << "100,2500" << none << Screens{kMain, kRight} << QPoint(2500, 100);
  QTest::newRow("above the second screen's panel")
      << "0,2500" << none << Screens{kMain, kRight} << QPoint(2500, 45);
  QTest::newRow("the payload's position wins")
      << "120,300" << QPoint(40, 60) << Screens{kMain} << QPoint(40, 60);
  QTest::newRow("a screen smaller than the window")
      << "50,50" << none << Screens{{QRect(0, 0, 400, 500), QRect(0, 0, 400, 500)}} << QPoint(0, 0);
}

void TPlacementTest::TheWindowLandsFullyOnTheNearestScreen() {
  QFETCH(QString, stored);
  QFETCH(QPoint, payload);
  QFETCH(Screens, screens);
  QFETCH(QPoint, expected);
  QCOMPARE(PlaceMainWindow(kWindow, stored, payload.x(), payload.y(), screens), expected);
}

void TPlacementTest::TheWindowMovesThereWhenShown() {
  test::TFormFixture f;
  TGlobalSettings g;
  g.WindowPosition = "120,1800";
  f.Store(TProcessProfile{}, g);
  TMN_Form& form = f.Start();
  form.ScreenAreas = [] { return Screens{kMain}; };
  form.show();
  QCOMPARE(form.pos(), QPoint(1920 - form.frameGeometry().width() - 15, 120));
}

FENNROW_UI_TEST_MAIN(TPlacementTest)
#include "TPlacementTest.moc"
