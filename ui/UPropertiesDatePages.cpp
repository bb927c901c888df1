// The seven date and time pages of the Properties page.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/UPropertiesPage.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

QLabel* NamedLabel(const QString& text, const QString& name, QWidget* parent, bool wrap = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(wrap);
  return label;
}

// A page's controls sit in one container so that the page can be enabled as a whole.
QWidget* Container(QWidget* page) {
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(4, 4, 4, 4);
  auto* box = new QWidget(page);
  pageLayout->addWidget(box);
  pageLayout->addStretch(1);
  return box;
}

TDateTimePicker* Picker(TDateTimePicker::TKind kind, const QString& name, QWidget* parent, QLabel* label,
                        const QString& suffix) {
  auto* picker = new TDateTimePicker(kind, false, parent);
  picker->setObjectName(name);
  LinkAccessibleName(picker, label, suffix);
  return picker;
}

// Six numeric edits "Day +-" … "Seconds +-" in two rows; names prefix + Day, Month, Year, Hour, Minute,
// Second.
void AddNumericEdits(QWidget* parent, QGridLayout* grid, int firstRow, const QString& prefix,
                     std::array<QLineEdit**, 6> edits) {
  static const char* const kParts[] = {"Day", "Month", "Year", "Hour", "Minute", "Second"};
  const QString captions[] = {QObject::tr("Day +-"),   QObject::tr("Month +-"),   QObject::tr("Year +-"),
                              QObject::tr("Hours +-"), QObject::tr("Minutes +-"), QObject::tr("Seconds +-")};
  for (int i = 0; i < 6; ++i) {
    const QString name = prefix + QString::fromLatin1(kParts[i]);
    QLabel* label = NamedLabel(captions[i], "PR_L" + name.mid(3), parent);
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(64);
    label->setBuddy(edit);
    LinkAccessibleName(edit, label);
    const int row = firstRow + i / 3, column = (i % 3) * 2;
    grid->addWidget(label, row, column);
    grid->addWidget(edit, row, column + 1);
    *edits[i] = edit;
  }
}

// "min date, min time, <and>, max date, max time" on two lines.
void AddRange(QWidget* parent, QGridLayout* grid, int row, const QString& prefix, QLabel* caption,
              std::array<TDateTimePicker**, 4> pickers, const QString& andName) {
  using K = TDateTimePicker::TKind;
  *pickers[0] = Picker(K::Date, prefix + "DateMin", parent, caption, QObject::tr(" from date"));
  *pickers[1] = Picker(K::Time, prefix + "TimeMin", parent, caption, QObject::tr(" from time"));
  *pickers[2] = Picker(K::Date, prefix + "DateMax", parent, caption, QObject::tr(" to date"));
  *pickers[3] = Picker(K::Time, prefix + "TimeMax", parent, caption, QObject::tr(" to time"));
  grid->addWidget(*pickers[0], row, 0);
  grid->addWidget(*pickers[1], row, 1);
  grid->addWidget(NamedLabel(QObject::tr("and"), andName, parent), row + 1, 0, 1, 2);
  grid->addWidget(*pickers[2], row + 2, 0);
  grid->addWidget(*pickers[3], row + 2, 1);
}

}  // namespace

void TPropertiesPage::BuildSystemPage() {
  PR_TSGeneral = AddInnerPage("PR_TSGeneral", tr("System"));
  QWidget* box = Container(PR_TSGeneral);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 2);
  m_Rows[0] = MakeDateRow(TRowId::Created, tr("Created"), box, grid, 0);
  m_Rows[1] = MakeDateRow(TRowId::Modified, tr("Modified"), box, grid, 1);
  m_Rows[2] = MakeDateRow(TRowId::Accessed, tr("Accessed"), box, grid, 2);
  PR_LSystemHint = NamedLabel(tr("Right-click on date and time fields to display an enhanced context menu."),
                              "PR_LSystemHint", box, true);
  grid->addWidget(PR_LSystemHint, 3, 0, 1, 4);
}

void TPropertiesPage::BuildPhotoPage() {
  PR_TSPicture = AddInnerPage("PR_TSPicture", tr("Photo"));
  QWidget* box = Container(PR_TSPicture);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 2);
  m_Rows[3] = MakeDateRow(TRowId::Photo, tr("Date and time"), box, grid, 0);
  PR_PhotoAddExif = new QCheckBox(tr("Add missing date and time"), box);
  PR_PhotoAddExif->setObjectName("PR_PhotoAddExif");
  grid->addWidget(PR_PhotoAddExif, 1, 0, 1, 4);
  PR_LPhotoHint = NamedLabel(tr("Right-click on date and time fields to display an enhanced context menu."),
                             "PR_LPhotoHint", box, true);
  grid->addWidget(PR_LPhotoHint, 2, 0, 1, 4);
}

void TPropertiesPage::BuildSequencePage() {
  PR_TSSequence = AddInnerPage("PR_TSSequence", tr("Sequence"));
  m_SequenceControls = Container(PR_TSSequence);
  auto* grid = new QGridLayout(m_SequenceControls);
  grid->setContentsMargins(0, 0, 0, 0);
  QLabel* caption =
      NamedLabel(tr("Apply sequence to selection, starting from"), "PR_LSequence", m_SequenceControls, true);
  grid->addWidget(caption, 0, 0, 1, 6);
  auto* start = new QHBoxLayout;
  using K = TDateTimePicker::TKind;
  PR_SequenceDate = Picker(K::Date, "PR_SequenceDate", m_SequenceControls, caption, tr(" date"));
  PR_SequenceTime = Picker(K::Time, "PR_SequenceTime", m_SequenceControls, caption, tr(" time"));
  start->addWidget(PR_SequenceDate, 3);
  start->addWidget(PR_SequenceTime, 2);
  grid->addLayout(start, 1, 0, 1, 6);
  AddNumericEdits(m_SequenceControls, grid, 2, "PR_Sequence",
                  {&PR_SequenceDay, &PR_SequenceMonth, &PR_SequenceYear, &PR_SequenceHour, &PR_SequenceMinute,
                   &PR_SequenceSecond});
}

void TPropertiesPage::BuildOffsetPage() {
  PR_TSOffset = AddInnerPage("PR_TSOffset", tr("Offset"));
  m_OffsetControls = Container(PR_TSOffset);
  auto* grid = new QGridLayout(m_OffsetControls);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(
      NamedLabel(tr("Add/Subtract offset values to date and time"), "PR_LOffset", m_OffsetControls, true), 0,
      0, 1, 6);
  AddNumericEdits(
      m_OffsetControls, grid, 1, "PR_Offset",
      {&PR_OffsetDay, &PR_OffsetMonth, &PR_OffsetYear, &PR_OffsetHour, &PR_OffsetMinute, &PR_OffsetSecond});
  PR_Limit = new QCheckBox(tr("Limit date and time stamp"), m_OffsetControls);
  PR_Limit->setObjectName("PR_Limit");
  grid->addWidget(PR_Limit, 3, 0, 1, 6);
}

void TPropertiesPage::BuildLimitPage() {
  PR_TSLimit = AddInnerPage("PR_TSLimit", tr("Limit"));
  m_LimitControls = Container(PR_TSLimit);
  auto* grid = new QGridLayout(m_LimitControls);
  grid->setContentsMargins(0, 0, 0, 0);
  QLabel* caption =
      NamedLabel(tr("Limit resulting offset datetime stamp to"), "PR_LLimit", m_LimitControls, true);
  grid->addWidget(caption, 0, 0, 1, 3);
  AddRange(m_LimitControls, grid, 1, "PR_Limit", caption,
           {&PR_LimitDateMin, &PR_LimitTimeMin, &PR_LimitDateMax, &PR_LimitTimeMax}, "PR_LLimitAnd");
  PR_LimitMinForce = new QCheckBox(tr("Force"), m_LimitControls);
  PR_LimitMinForce->setObjectName("PR_LimitMinForce");
  PR_LimitMaxForce = new QCheckBox(tr("Force"), m_LimitControls);
  PR_LimitMaxForce->setObjectName("PR_LimitMaxForce");
  PR_LimitMaxForce->setEnabled(false);
  grid->addWidget(PR_LimitMinForce, 1, 2);
  grid->addWidget(PR_LimitMaxForce, 3, 2);
}

void TPropertiesPage::BuildRandomPage() {
  PR_TSRandom = AddInnerPage("PR_TSRandom", tr("Randomize"));
  m_RandomControls = Container(PR_TSRandom);
  auto* grid = new QGridLayout(m_RandomControls);
  grid->setContentsMargins(0, 0, 0, 0);
  QLabel* caption =
      NamedLabel(tr("Generate random date and time stamps between"), "PR_LRandom", m_RandomControls, true);
  grid->addWidget(caption, 0, 0, 1, 2);
  AddRange(m_RandomControls, grid, 1, "PR_Random", caption,
           {&PR_RandomDateMin, &PR_RandomTimeMin, &PR_RandomDateMax, &PR_RandomTimeMax}, "PR_LRandomAnd");
  PR_RandomStrict = new QCheckBox(
      QString::fromUtf8("Use strict mode ( Created \u2264 Modified \u2264 Accessed )"), m_RandomControls);
  PR_RandomStrict->setObjectName("PR_RandomStrict");
  PR_RandomStrict->setChecked(true);
  grid->addWidget(PR_RandomStrict, 4, 0, 1, 2);
}

void TPropertiesPage::BuildMaskPage() {
  PR_TSMask = AddInnerPage("PR_TSMask", tr("Mask"));
  m_MaskControls = Container(PR_TSMask);
  auto* grid = new QGridLayout(m_MaskControls);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(NamedLabel(tr("Date and time parts to update"), "PR_LMask", m_MaskControls), 0, 0, 1, 3);
  const std::pair<QCheckBox**, const char*> boxes[] = {
      {&PR_MaskDay, "Day"},    {&PR_MaskMonth, "Month"},    {&PR_MaskYear, "Year"},
      {&PR_MaskHour, "Hours"}, {&PR_MaskMinute, "Minutes"}, {&PR_MaskSecond, "Seconds"}};
  static const char* const kNames[] = {"PR_MaskDay",  "PR_MaskMonth",  "PR_MaskYear",
                                       "PR_MaskHour", "PR_MaskMinute", "PR_MaskSecond"};
  for (int i = 0; i < 6; ++i) {
    auto* box = new QCheckBox(tr(boxes[i].second), m_MaskControls);
    box->setObjectName(QString::fromLatin1(kNames[i]));
    box->setChecked(true);
    grid->addWidget(box, 1 + i / 3, i % 3);
    *boxes[i].first = box;
  }
  grid->addWidget(
      NamedLabel(tr("Only selected parts will be updated by Fennrow"), "PR_LMaskHint", m_MaskControls, true),
      3, 0, 1, 3);
}

}  // namespace fennrow
