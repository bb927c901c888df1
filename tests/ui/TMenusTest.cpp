// The date-time and attribute context menus, the numeric edits, the pickers, and the transfer
// of every control to the profile and back.
#include <QtTest>

#include "settings/USettingsFields.h"
#include "support/UUiTestSupport.h"
#include "ui/UQtSupport.h"

using namespace fennrow;
using fennrow::test::TFormFixture;

namespace {

QStringList VisibleItems(QMenu* menu) {
  QStringList names;
  for (QAction* action : menu->actions()) {
    if (action->isVisible()) names << action->objectName().mid(QStringLiteral("MN_DTContext").size());
  }
  return names;
}

QAction* Action(QMenu* menu, const char* name) {
  return menu->findChild<QAction*>(QString::fromLatin1(name));
}

TDateTime Day(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return EncodeDateTime(y, m, d, h, n, s);
}

}  // namespace

class TMenusTest : public QObject {
  Q_OBJECT
 private slots:
  void TheDateTimeMenuShowsWhatFitsThePicker_data();
  void TheDateTimeMenuShowsWhatFitsThePicker();
  void TheDateTimeMenuSetsTheRows();
  void TheAttributeMenuSetsAllSix();
  void ANumericEditRefusesWhatIsNoWholeNumber_data();
  void ANumericEditRefusesWhatIsNoWholeNumber();
  void PickersShowNullAndReadTwoDigitYearsFrom1941();
  void EveryControlRoundTripsThroughTheProfile();
};

void TMenusTest::TheDateTimeMenuShowsWhatFitsThePicker_data() {
  QTest::addColumn<QString>("picker");
  QTest::addColumn<bool>("modifiedAdvanced");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("a date of the Created row")
      << "PR_CreatedDate" << false
      << QStringList{"Both",      "Date",  "Dash1",      "AllBoth",    "AllDate", "AllBothAs",
                     "AllDateAs", "Dash2", "AsModified", "AsAccessed", "AsPhoto"};
  QTest::newRow("a time of the Photo row, Modified in Advanced mode")
      << "PR_PhotoTime" << true << QStringList{"Both",      "Time",      "Dash1", "AllBoth",   "AllTime",
                                               "AllBothAs", "AllTimeAs", "Dash2", "AsCreated", "AsAccessed"};
  QTest::newRow("the sequence's time")
      << "PR_SequenceTime" << false
      << QStringList{"Both", "Time", "Dash2", "AsCreated", "AsModified", "AsAccessed", "AsPhoto"};
}

void TMenusTest::TheDateTimeMenuShowsWhatFitsThePicker() {
  QFETCH(QString, picker);
  QFETCH(bool, modifiedAdvanced);
  QFETCH(QStringList, items);
  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Modified.Advanced = modifiedAdvanced;
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  form.PrepareDateTimeMenu(form.findChild<TDateTimePicker*>(picker));
  QCOMPARE(VisibleItems(form.MN_DTContext), items);
}

void TMenusTest::TheDateTimeMenuSetsTheRows() {
  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Enabled = true;
  p.DateTime.Accessed.Advanced = true;
  p.DateTime.Created.Value = Day(2001, 1, 1, 1, 1, 1);
  p.DateTime.Modified.Value = Day(2002, 2, 2, 2, 2, 2);
  p.DateTime.Accessed.Value = Day(2003, 3, 3, 3, 3, 3);
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(2, {f.File("a.txt")}));
  TPropertiesPage& pr = *form.Properties();
  auto click = [&](TDateTimePicker* picker, const char* item) {
    form.PrepareDateTimeMenu(picker);
    form.DateTimeMenuClick(Action(form.MN_DTContext, item));
  };
  click(pr.Row(TRowId::Created).Date, "MN_DTContextAsModified");
  QCOMPARE(pr.Row(TRowId::Created).Value(), Day(2002, 2, 2, 2, 2, 2));
  QVERIFY(form.Context().PendingChanges);

  click(pr.Row(TRowId::Modified).Time, "MN_DTContextAllTimeAs");
  // Every Basic row takes Modified's time; the Advanced row keeps its own.
  QCOMPARE(TimeOf(pr.Row(TRowId::Photo).Time->Value()), QTime(2, 2, 2));
  QCOMPARE(pr.Row(TRowId::Accessed).Value(), Day(2003, 3, 3, 3, 3, 3));

  const TDateTime before = NowWithoutMilliseconds();
  click(pr.Row(TRowId::Created).Date, "MN_DTContextAllDate");
  for (TRowId row : {TRowId::Created, TRowId::Modified, TRowId::Photo}) {
    QCOMPARE(DatePart(pr.Row(row).Date->Value()), DatePart(before));
  }
  QCOMPARE(DatePart(pr.Row(TRowId::Accessed).Date->Value()), Day(2003, 3, 3));

  click(pr.PR_SequenceDate, "MN_DTContextAsModified");
  form.CaptureProfile();
  QCOMPARE(form.Context().Profile.DateTime.SequenceValue, pr.Row(TRowId::Modified).Value());
}

void TMenusTest::TheAttributeMenuSetsAllSix() {
  TFormFixture f;
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  for (auto [item, state] :
       {std::pair{"MN_AttrContextChecked", 1}, {"MN_AttrContextUnchecked", 0}, {"MN_AttrContextGrayed", 2}}) {
    form.AttributeMenuClick(Action(form.MN_AttributeContext, item));
    for (TTriStateCheckBox* box : form.Properties()->Attributes()) QCOMPARE(box->ProfileState(), state);
  }
  QVERIFY(form.Context().PendingChanges);
  // A click cycles unchecked → checked → ignored.
  TTriStateCheckBox* box = form.Properties()->PR_Archive;
  box->SetProfileState(0);
  box->click();
  QCOMPARE(box->ProfileState(), 1);
  box->click();
  QCOMPARE(box->ProfileState(), 2);
  box->click();
  QCOMPARE(box->ProfileState(), 0);
}

void TMenusTest::ANumericEditRefusesWhatIsNoWholeNumber_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("refused");
  QTest::addColumn<int>("captured");
  QTest::newRow("hexadecimal") << "0x10" << true << 0;
  QTest::newRow("a fraction") << "1.5" << true << 0;
  QTest::newRow("empty") << "" << true << 0;
  QTest::newRow("beyond 32 bits") << "2147483648" << true << 0;
  QTest::newRow("negative, with blanks") << " -12 " << false << -12;
  QTest::newRow("the largest") << "2147483647" << false << 2147483647;
}

void TMenusTest::ANumericEditRefusesWhatIsNoWholeNumber() {
  QFETCH(QString, text);
  QFETCH(bool, refused);
  QFETCH(int, captured);
  TFormFixture f;
  TProcessProfile p;
  p.DateTime.Enabled = true;
  f.Store(p);
  TMN_Form& form = f.Start(TFormFixture::Payload(0, {f.File("a.txt")}));
  QLineEdit* edit = form.Properties()->PR_OffsetMonth;
  QVERIFY(edit->isEnabled());
  edit->setText(text);
  QString shown;
  QString title;
  test::WhenModal(
      [&](QWidget* modal) {
        shown = test::VisibleTexts(modal);
        title = modal->windowTitle();
        modal->findChild<QPushButton*>()->click();
      },
      100);
  form.CheckNumericalValue(edit);
  QTest::qWait(refused ? 0 : 150);
  QCOMPARE(shown.contains(QStringLiteral("Please enter a numerical value")), refused);
  if (refused) QCOMPARE(title, QStringLiteral("Fennrow 11"));
  form.CaptureProfile();
  QCOMPARE(form.Context().Profile.DateTime.OffsetMonth, captured);
}

void TMenusTest::PickersShowNullAndReadTwoDigitYearsFrom1941() {
  TDateTimePicker date(TDateTimePicker::TKind::Date, true);
  date.SetValue(Day(1700, 1, 1));
  QCOMPARE(date.Edit()->text(), QStringLiteral("NULL"));
  date.SetValue(Day(2024, 2, 29, 13, 14, 15));
  QCOMPARE(date.Edit()->date(), QDate(2024, 2, 29));
  QCOMPARE(date.Value(), Day(2024, 2, 29, 13, 14, 15));  // the hidden time is kept

  // A two-digit year typed into the year field counts from 1941, whether Enter or the next field ends it.
  QWidget window;
  auto* picker = new TDateTimePicker(TDateTimePicker::TKind::Date, false, &window);
  auto* next = new QLineEdit(&window);
  next->move(0, 40);
  window.show();
  picker->SetValue(Day(2024, 3, 4));
  QDateTimeEdit* edit = picker->Edit();
  edit->setFocus();
  edit->setSelectedSection(QDateTimeEdit::YearSection);
  QTest::keyClicks(edit, "41");
  QTest::keyClick(edit, Qt::Key_Return);
  QCOMPARE(edit->date(), QDate(1941, 3, 4));
  QCOMPARE(DecodeDateTime(picker->Value()).Year, 1941);
  edit->setSelectedSection(QDateTimeEdit::YearSection);
  QTest::keyClicks(edit, "40");
  QTest::keyClick(edit, Qt::Key_Tab);
  QCOMPARE(edit->date(), QDate(2040, 3, 4));

  TDateTimePicker time(TDateTimePicker::TKind::Time, false);
  time.SetValue(Day(2024, 1, 1, 7, 8, 9));
  QCOMPARE(time.Edit()->text(), QStringLiteral("07:08:09"));
  time.Set24HourClock(false);
  QVERIFY(time.Edit()->displayFormat().contains(QStringLiteral("AP")));
  QCOMPARE(time.Edit()->time(), QTime(7, 8, 9));
}

void TMenusTest::EveryControlRoundTripsThroughTheProfile() {
  // Every stored value the Properties page shows, set away from its default.
  TProcessProfile in;
  int n = 0;
  for (const TProfileField& field : ProfileFields()) {
    if (field.Key != TFieldKey::Properties || field.Name.front() == '!') continue;
    ++n;
    switch (field.Kind) {
      case TFieldKind::Boolean:
        field.Bool(in) = !field.Bool(in);
        break;
      case TFieldKind::TriState:
        field.Int(in) = n % 2;
        break;
      case TFieldKind::Integer:
        field.Int(in) = n * (n % 2 ? -1 : 1);
        break;
      case TFieldKind::DateTime:
        field.Date(in) = Day(1990 + n, 1 + n % 12, 1 + n % 28, n % 24, n % 60, (7 * n) % 60);
        break;
      case TFieldKind::Code:
        for (int code : {22, 21, 16, 15, 38, 30}) {
          if (field.IsAllowed(code) && code != field.Int(in)) {
            field.Int(in) = code;
            break;
          }
        }
        break;
      default:
        break;
    }
  }
  in.ProcessTarget = TProcessTarget::ptFolders;
  TPropertiesPage page;
  page.Load(in, true);
  TProcessProfile out;
  page.Capture(out);
  for (const TProfileField& field : ProfileFields()) {
    if (field.Key != TFieldKey::Properties || field.Name.front() == '!') continue;
    const TRegValue want = FieldRegistryValue(field, in);
    const TRegValue got = FieldRegistryValue(field, out);
    QVERIFY2(want.DWord == got.DWord && want.Data == got.Data, field.Name.data());
  }
}

FENNROW_UI_TEST_MAIN(TMenusTest)
#include "TMenusTest.moc"
