// Files and folders dropped on the window: plain and with Ctrl, refused during a run, and what
// cannot be taken (addresses that are no local files, vanished paths).
#include <QMimeData>
#include <QUrl>
#include <QtTest>
#include <filesystem>

#include "support/ULogCapture.h"
#include "support/UUiTestSupport.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

QList<QUrl> Urls(const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  return urls;
}

// A drop as the window receives it from another program; the work follows in the event loop.
void Drop(TMN_Form& form, const QList<QUrl>& urls, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(100, 100);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(&form, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(&form, &drop);
  QApplication::processEvents();
}

struct TMenuSeen {
  bool Shown = false;
  bool Current = false;
  bool Saved = false;
};

// The drop menu as the user would see it, answered with the action named `choose` (or none).
void AnswerDropMenu(TMN_Form& form, TMenuSeen& seen, const QString& choose = {}) {
  form.ExecMenu = [&seen, choose](QMenu* menu, const QPoint&) -> QAction* {
    seen.Shown = true;
    auto* current = menu->findChild<QAction*>("MN_DragDropContextCurrent");
    auto* saved = menu->findChild<QAction*>("MN_DragDropContextSaved");
    seen.Current = current->isEnabled();
    seen.Saved = saved->isEnabled();
    return choose.isEmpty() ? nullptr : menu->findChild<QAction*>(choose);
  };
}

}  // namespace

class TDropTest : public QObject {
  Q_OBJECT
 private slots:
  void ADropBecomesTheSelection();
  void CtrlOffersTheMenusTheSettingsAllow_data();
  void CtrlOffersTheMenusTheSettingsAllow();
  void UseCurrentTakesTheFirstItemAsTheModel();
  void UseSavedReadsTheSavedProfile();
  void ADropDuringARunIsRefused();
  void WhatCannotBeTakenIsLeftOutAndOddNamesArrive();
  void ShellModeTakesNoDrops();
  void AThousandsOfFilesDropIsTakenWhole();
};

void TDropTest::ADropBecomesTheSelection() {
  TFormFixture f;
  TMN_Form& form = f.Start();
  const std::string a = f.File("a.txt"), folder = f.Folder("pictures");
  Drop(form, Urls({a, folder}));
  const TProcessingScope& scope = form.Context().Scope;
  QCOMPARE(scope.TotalCount(), 2);
  QCOMPARE(scope.FileCount(), 1);
  QCOMPARE(scope.FolderCount(), 1);
  QCOMPARE(form.Properties()->PR_Selected->text(), QStringLiteral("1 Files, 1 Folders"));
  QVERIFY(form.Properties()->PR_SubDir->isEnabled());
  QVERIFY(!form.Context().PendingChanges);  // a plain drop only selects
  // A second drop replaces the selection.
  Drop(form, Urls({a}));
  QCOMPARE(form.Context().Scope.TotalCount(), 1);
  QCOMPARE(form.Properties()->PR_Selected->text(), QString::fromStdString(a));
}

void TDropTest::CtrlOffersTheMenusTheSettingsAllow_data() {
  QTest::addColumn<int>("files");
  QTest::addColumn<bool>("current");
  QTest::addColumn<bool>("saved");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<bool>("currentEnabled");
  QTest::addColumn<bool>("savedEnabled");
  QTest::newRow("two files, both menus") << 2 << true << true << true << true << true;
  QTest::newRow("one file: no model to use") << 1 << true << true << true << false << true;
  QTest::newRow("only Use Current, two files") << 2 << true << false << true << true << false;
  QTest::newRow("both menus off") << 2 << false << false << false << false << false;
}

void TDropTest::CtrlOffersTheMenusTheSettingsAllow() {
  QFETCH(int, files);
  QFETCH(bool, current);
  QFETCH(bool, saved);
  QFETCH(bool, shown);
  QFETCH(bool, currentEnabled);
  QFETCH(bool, savedEnabled);
  TFormFixture f;
  TGlobalSettings g;
  g.ShowContextCurrent = current;
  g.ShowContextSaved = saved;
  f.Store(TProcessProfile{}, g);
  TMN_Form& form = f.Start();
  TMenuSeen seen;
  AnswerDropMenu(form, seen);
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) paths.push_back(f.File("f" + std::to_string(i)));
  Drop(form, Urls(paths), Qt::ControlModifier);
  QCOMPARE(seen.Shown, shown);
  if (shown) {
    QCOMPARE(seen.Current, currentEnabled);
    QCOMPARE(seen.Saved, savedEnabled);
  }
  // Nothing chosen: the selection is unchanged.
  QCOMPARE(form.Context().Scope.TotalCount(), 0);
  if (!shown) QVERIFY(form.DroppedFiles().isEmpty());
}

void TDropTest::UseCurrentTakesTheFirstItemAsTheModel() {
  TFormFixture f;
  TMN_Form& form = f.Start();
  const std::string model = f.File("model.txt"), a = f.File("a.txt"), b = f.File("b.txt");
  std::filesystem::permissions(model, std::filesystem::perms::owner_read);
  TMenuSeen seen;
  AnswerDropMenu(form, seen, QStringLiteral("MN_DragDropContextCurrent"));
  Drop(form, Urls({model, a, b}), Qt::ControlModifier);
  QCOMPARE(form.Context().Scope.TotalCount(), 2);
  QCOMPARE(form.Context().Payload.Verb, 1);
  QVERIFY(form.Context().PendingChanges);
  QCOMPARE(form.Properties()->PR_ReadOnly->ProfileState(), 1);  // the model's state
  QVERIFY(form.MN_ButtonApply->isEnabled());
}

void TDropTest::UseSavedReadsTheSavedProfile() {
  TFormFixture f;
  TProcessProfile saved;
  saved.NameList = Code(TNameCode::NameUpper);
  saved.Hidden = AttrSet;
  f.Store(saved);
  TMN_Form& form = f.Start();
  form.Properties()->PR_NameList->SelectCode(0);
  TMenuSeen seen;
  AnswerDropMenu(form, seen, QStringLiteral("MN_DragDropContextSaved"));
  Drop(form, Urls({f.File("a.txt")}), Qt::ControlModifier);
  QCOMPARE(form.Properties()->PR_NameList->Code(), Code(TNameCode::NameUpper));
  QCOMPARE(form.Properties()->PR_Hidden->ProfileState(), 1);
  QVERIFY(form.Context().PendingChanges);
}

void TDropTest::ADropDuringARunIsRefused() {
  TFormFixture f;
  TMN_Form& form = f.Start();
  test::TLogCapture log;
  form.Context().RunState = TRunState::Processing;
  QMimeData data;
  data.setUrls(Urls({f.File("a.txt")}));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  QVERIFY(!enter.isAccepted());
  form.FormDropFiles({QString::fromStdString(f.File("b.txt"))}, false);
  form.ProcessDroppedItems(0);
  form.Context().RunState = TRunState::Idle;
  QCOMPARE(form.Context().Scope.TotalCount(), 0);
  QCOMPARE(log.Warnings("FormDropFiles"),
           std::vector<std::string>{"File drop rejected while processing is active"});
  QCOMPARE(log.Warnings("ProcessDroppedItems"),
           std::vector<std::string>{"Dropped items ignored while processing is active"});
}

void TDropTest::WhatCannotBeTakenIsLeftOutAndOddNamesArrive() {
  TFormFixture f;
  TMN_Form& form = f.Start();
  test::TLogCapture log;
  const std::string kept = f.File("kept.txt");
  const std::string gone = f.File("gone.txt");
  const std::string piped = f.File("a|b.txt");
  std::filesystem::remove(gone);
  Drop(form,
       {QUrl(QStringLiteral("https://example.org/photo.jpg")),
        QUrl::fromLocalFile(QString::fromStdString(kept)), QUrl::fromLocalFile(QString::fromStdString(gone)),
        QUrl::fromLocalFile(QString::fromStdString(piped))});
  const TProcessingScope& scope = form.Context().Scope;
  QCOMPARE(scope.TotalCount(), 2);
  QCOMPARE(scope.Item(0), kept);
  QCOMPARE(scope.Item(1), piped);  // "|" travels escaped in the payload
  QVERIFY(log.Contains("not a local file or folder: https://example.org/photo.jpg"));
  QVERIFY(log.Contains("no longer available: " + gone));
}

void TDropTest::ShellModeTakesNoDrops() {
  TFormFixture f;
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  QMimeData data;
  data.setUrls(Urls({f.File("b.txt")}));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  QVERIFY(!enter.isAccepted());
  QVERIFY(!form.acceptDrops());
}

void TDropTest::AThousandsOfFilesDropIsTakenWhole() {
  TFormFixture f;
  TMN_Form& form = f.Start();
  std::vector<std::string> paths;
  for (int i = 0; i < 3000; ++i)
    paths.push_back(f.File("many/f" + std::to_string(i) + (i % 10 ? ".txt" : ".jpg")));
  Drop(form, Urls(paths));
  QCOMPARE(form.Context().Scope.FileCount(), 3000);
  QVERIFY(form.Context().HasPhoto);
  QCOMPARE(form.Properties()->PR_Selected->text(), QStringLiteral("3000 Files, 0 Folders"));
}

FENNROW_UI_TEST_MAIN(TDropTest)
#include "TDropTest.moc"
