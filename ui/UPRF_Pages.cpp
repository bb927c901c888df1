#include "ui/UPRF_Pages.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSet>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/UPaths.h"
#include "i18n/UMessages.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

constexpr int kListRows = 15;
constexpr int kIndent = 20;

TCodeList* MakeList(QWidget* parent, const char* name) {
  auto* list = Named(new TCodeList(parent), name);
  list->setMaxVisibleItems(kListRows);
  list->setEnabled(false);
  return list;
}

QHBoxLayout* IndentedRow(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(kIndent, 0, 0, 0);
  layout->addLayout(row);
  return row;
}

void SetEditNumber(QLineEdit* edit, int32_t value) {
  edit->setText(QString::number(value));
}

}  // namespace

// ---- TFilterAttributesPage ----

TFilterAttributesPage::TFilterAttributesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MN_TSAttributes"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  BuildDateFilter(layout);
  layout->addSpacing(6);
  BuildSizeFilter(layout);
  layout->addSpacing(6);
  BuildAttributeFilter(layout);
  layout->addStretch(1);
  ConnectChanges();
}

void TFilterAttributesPage::BuildDateFilter(QVBoxLayout* layout) {
  AT_DT = Named(new QCheckBox(tr("Use date and time"), this), "AT_DT");
  layout->addWidget(AT_DT);
  AT_DTList = MakeList(this, "AT_DTList");
  IndentedRow(layout)->addWidget(AT_DTList, 1);
  using K = TDateTimePicker::TKind;
  AT_DTDateMin = Named(new TDateTimePicker(K::Date, false, this), "AT_DTDateMin");
  AT_DTTimeMin = Named(new TDateTimePicker(K::Time, false, this), "AT_DTTimeMin");
  AT_LDTOperator = Named(new QLabel(tr("and"), this), "AT_LDTOperator");
  AT_DTDateMax = Named(new TDateTimePicker(K::Date, false, this), "AT_DTDateMax");
  AT_DTTimeMax = Named(new TDateTimePicker(K::Time, false, this), "AT_DTTimeMax");
  QHBoxLayout* row = IndentedRow(layout);
  for (QWidget* w : std::initializer_list<QWidget*>{AT_DTDateMin, AT_DTTimeMin, AT_LDTOperator, AT_DTDateMax,
                                                    AT_DTTimeMax}) {
    row->addWidget(w);
  }
  row->addStretch(1);
  const std::pair<TDateTimePicker*, QString> names[] = {{AT_DTDateMin, tr("From date")},
                                                        {AT_DTTimeMin, tr("From time")},
                                                        {AT_DTDateMax, tr("To date")},
                                                        {AT_DTTimeMax, tr("To time")}};
  for (const auto& [picker, name] : names) {
    picker->setAccessibleName(name);
    picker->Edit()->setAccessibleName(name);
  }
}

void TFilterAttributesPage::BuildSizeFilter(QVBoxLayout* layout) {
  AT_Size = Named(new QCheckBox(tr("Use size"), this), "AT_Size");
  layout->addWidget(AT_Size);
  AT_SizeList = MakeList(this, "AT_SizeList");
  AT_SizeMin = Named(new QLineEdit(QStringLiteral("0"), this), "AT_SizeMin");
  AT_LSizeOperator = Named(new QLabel(tr("and"), this), "AT_LSizeOperator");
  AT_SizeMax = Named(new QLineEdit(QStringLiteral("0"), this), "AT_SizeMax");
  AT_UnitList = MakeList(this, "AT_UnitList");
  AT_SizeMin->setAccessibleName(tr("Minimum size"));
  AT_SizeMax->setAccessibleName(tr("Maximum size"));
  for (QLineEdit* edit : {AT_SizeMin, AT_SizeMax}) {
    edit->setMaximumWidth(80);
    edit->setEnabled(false);
  }
  QHBoxLayout* row = IndentedRow(layout);
  for (QWidget* w :
       std::initializer_list<QWidget*>{AT_SizeList, AT_SizeMin, AT_LSizeOperator, AT_SizeMax, AT_UnitList}) {
    row->addWidget(w);
  }
  row->addStretch(1);
}

void TFilterAttributesPage::BuildAttributeFilter(QVBoxLayout* layout) {
  AT_Attribute = Named(new QCheckBox(tr("Use attributes"), this), "AT_Attribute");
  layout->addWidget(AT_Attribute);
  AT_ReadOnly = Named(new TTriStateCheckBox(tr("Read-only"), this), "AT_ReadOnly");
  AT_Hidden = Named(new TTriStateCheckBox(tr("Hidden"), this), "AT_Hidden");
  AT_Archive = Named(new TTriStateCheckBox(tr("Archive"), this), "AT_Archive");
  AT_System = Named(new TTriStateCheckBox(tr("System"), this), "AT_System");
  AT_Compress = Named(new TTriStateCheckBox(tr("Compress"), this), "AT_Compress");
  AT_Index = Named(new TTriStateCheckBox(tr("Index"), this), "AT_Index");
  auto* grid = new QGridLayout;
  grid->setContentsMargins(kIndent, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  const auto boxes = Attributes();
  for (int i = 0; i < 6; ++i) grid->addWidget(boxes[i], i / 3, i % 3);
  layout->addLayout(grid);
}

void TFilterAttributesPage::ConnectChanges() {
  // State changes, not clicks: an assistive technology toggles a box without clicking it.
  for (QCheckBox* box : {AT_DT, AT_Size, AT_Attribute}) {
    connect(box, &QCheckBox::toggled, this, &TFilterAttributesPage::Changed);
  }
  for (TTriStateCheckBox* box : Attributes()) {
    connect(box, &QCheckBox::stateChanged, this, &TFilterAttributesPage::Changed);
  }
  for (TCodeList* list : {AT_DTList, AT_SizeList, AT_UnitList}) {
    connect(list, &QComboBox::activated, this, &TFilterAttributesPage::Changed);
  }
  for (TDateTimePicker* picker : {AT_DTDateMin, AT_DTTimeMin, AT_DTDateMax, AT_DTTimeMax}) {
    connect(picker, &TDateTimePicker::Changed, this, &TFilterAttributesPage::Changed);
  }
  for (QLineEdit* edit : {AT_SizeMin, AT_SizeMax}) {
    connect(edit, &QLineEdit::textEdited, this, &TFilterAttributesPage::Changed);
  }
}

std::array<TTriStateCheckBox*, 6> TFilterAttributesPage::Attributes() const {
  return {AT_ReadOnly, AT_Hidden, AT_Archive, AT_System, AT_Compress, AT_Index};
}

bool TFilterAttributesPage::IsBetweenDateCode(int code) {
  using D = TDateFilterCode;
  return code == Code(D::CreatedBetween) || code == Code(D::ModifiedBetween) ||
         code == Code(D::AccessedBetween);
}

void TFilterAttributesPage::Load(const TProcessProfile& p, bool is24HourClock) {
  const TMessageCatalogue& m = Messages();
  AT_Attribute->setChecked(p.FilterAttribute);
  const int32_t states[] = {p.FilterReadOnly, p.FilterHidden,   p.FilterArchive,
                            p.FilterSystem,   p.FilterCompress, p.FilterIndex};
  const auto boxes = Attributes();
  for (int i = 0; i < 6; ++i) boxes[i]->SetProfileState(states[i]);
  AT_DT->setChecked(p.FilterDT);
  AT_DTList->SetItems(m.Items(TItemListId::DateFilters));
  AT_DTList->SelectCode(p.FilterDTList);
  AT_DTDateMin->SetValue(p.FilterDTDateMin);
  AT_DTTimeMin->SetValue(p.FilterDTTimeMin);
  AT_DTDateMax->SetValue(p.FilterDTDateMax);
  AT_DTTimeMax->SetValue(p.FilterDTTimeMax);
  for (TDateTimePicker* picker : {AT_DTTimeMin, AT_DTTimeMax}) picker->Set24HourClock(is24HourClock);
  AT_Size->setChecked(p.FilterSize);
  AT_SizeList->SetItems(m.Items(TItemListId::SizeFilters));
  AT_SizeList->SelectCode(p.FilterSizeList);
  SetEditNumber(AT_SizeMin, p.FilterSizeMin);
  SetEditNumber(AT_SizeMax, p.FilterSizeMax);
  AT_UnitList->SetItems(m.Items(TItemListId::SizeUnits));
  AT_UnitList->SelectCode(p.FilterUnitList);
}

void TFilterAttributesPage::Capture(TProcessProfile& p) const {
  p.FilterAttribute = AT_Attribute->isChecked();
  int32_t* states[] = {&p.FilterReadOnly, &p.FilterHidden,   &p.FilterArchive,
                       &p.FilterSystem,   &p.FilterCompress, &p.FilterIndex};
  const auto boxes = Attributes();
  for (int i = 0; i < 6; ++i) *states[i] = boxes[i]->ProfileState();
  p.FilterDT = AT_DT->isChecked();
  p.FilterDTList = AT_DTList->Code();
  // The filter reads the date of the date pickers and the time of day of the time pickers.
  p.FilterDTDateMin = DatePart(AT_DTDateMin->Value());
  p.FilterDTTimeMin = TimePart(AT_DTTimeMin->Value());
  p.FilterDTDateMax = DatePart(AT_DTDateMax->Value());
  p.FilterDTTimeMax = TimePart(AT_DTTimeMax->Value());
  p.FilterSize = AT_Size->isChecked();
  p.FilterSizeList = AT_SizeList->Code();
  p.FilterSizeMin = WholeNumberOrZero(AT_SizeMin->text());
  p.FilterSizeMax = WholeNumberOrZero(AT_SizeMax->text());
  p.FilterUnitList = AT_UnitList->Code();
}

void TFilterAttributesPage::UpdateControls(bool allNtfs) {
  const bool dates = AT_DT->isChecked();
  const bool dateRange = dates && IsBetweenDateCode(AT_DTList->Code());
  for (QWidget* w : std::initializer_list<QWidget*>{AT_DTList, AT_DTDateMin, AT_DTTimeMin})
    w->setEnabled(dates);
  for (QWidget* w : std::initializer_list<QWidget*>{AT_LDTOperator, AT_DTDateMax, AT_DTTimeMax})
    w->setEnabled(dateRange);
  const bool sizes = AT_Size->isChecked();
  const bool sizeRange = sizes && AT_SizeList->Code() == Code(TSizeFilterCode::Between);
  for (QWidget* w : std::initializer_list<QWidget*>{AT_SizeList, AT_SizeMin, AT_UnitList})
    w->setEnabled(sizes);
  for (QWidget* w : std::initializer_list<QWidget*>{AT_LSizeOperator, AT_SizeMax}) w->setEnabled(sizeRange);
  const bool attributes = AT_Attribute->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{AT_ReadOnly, AT_Archive, AT_Hidden, AT_System})
    w->setEnabled(attributes);
  AT_Compress->setEnabled(attributes && allNtfs);
  AT_Index->setEnabled(attributes && allNtfs);
}

// ---- TFilterNamesPage ----

TFilterNamesPage::TFilterNamesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MN_TSNames"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  NA_Name = Named(new QCheckBox(tr("Use names"), this), "NA_Name");
  layout->addWidget(NA_Name);
  NA_NameInclude = Named(new QRadioButton(tr("&Include all items, except"), this), "NA_NameInclude");
  NA_NameExclude = Named(new QRadioButton(tr("&Exclude all items, except"), this), "NA_NameExclude");
  m_Mode = new QButtonGroup(this);
  m_Mode->addButton(NA_NameInclude);
  m_Mode->addButton(NA_NameExclude);
  NA_NameInclude->setChecked(true);
  QHBoxLayout* modes = IndentedRow(layout);
  modes->addWidget(NA_NameInclude);
  modes->addWidget(NA_NameExclude);
  modes->addStretch(1);
  NA_NameList = Named(new QPlainTextEdit(this), "NA_NameList");
  NA_NameList->setLineWrapMode(QPlainTextEdit::NoWrap);
  NA_NameList->setTabChangesFocus(true);
  NA_NameList->setAccessibleName(tr("Name patterns, one per line"));
  auto* memo = new QHBoxLayout;
  memo->setContentsMargins(kIndent, 0, 0, 0);
  memo->addWidget(NA_NameList);
  layout->addLayout(memo, 1);
  NA_NameGroup = Named(new QCheckBox(tr("Group file extensions (Drag and Drop)"), this), "NA_NameGroup");
  layout->addWidget(NA_NameGroup);

  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{NA_Name, NA_NameInclude, NA_NameExclude, NA_NameGroup}) {
    connect(button, &QAbstractButton::toggled, this, &TFilterNamesPage::Changed);
  }
  connect(NA_NameList, &QPlainTextEdit::textChanged, this, [this] {
    if (!m_Loading) emit Changed();
  });
}

void TFilterNamesPage::Load(const TNameFilterProfile& filter) {
  NA_Name->setChecked(filter.Enabled);
  (filter.Include ? NA_NameInclude : NA_NameExclude)->setChecked(true);
  NA_NameGroup->setChecked(filter.Group);
  QStringList lines;
  for (const std::string& line : filter.Patterns) lines << ToQt(line);
  m_Loading = true;
  NA_NameList->setPlainText(lines.join(QLatin1Char('\n')));
  m_Loading = false;
}

void TFilterNamesPage::Capture(TNameFilterProfile& filter) const {
  filter.Enabled = NA_Name->isChecked();
  filter.Include = NA_NameInclude->isChecked();
  filter.Group = NA_NameGroup->isChecked();
  filter.Patterns.clear();
  for (const QString& line : Lines()) filter.Patterns.push_back(FromQt(line));
}

void TFilterNamesPage::UpdateControls() {
  const bool names = NA_Name->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{NA_NameInclude, NA_NameExclude, NA_NameList})
    w->setEnabled(names);
}

QStringList TFilterNamesPage::Lines() const {
  QString text = NA_NameList->toPlainText();
  if (text.isEmpty()) return {};
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.split(QLatin1Char('\n'));
}

bool TFilterNamesPage::HasEffectivePattern() const {
  for (const QString& line : Lines()) {
    const std::string trimmed = TrimBlanksAndControls(FromQt(line));
    if (!trimmed.empty() && trimmed[0] != '#') return true;
  }
  return false;
}

void TFilterNamesPage::AddDroppedItems(const QStringList& paths) {
  const QStringList existing = Lines();
  QSet<QString> known(existing.begin(), existing.end());
  QStringList added;
  const bool group = NA_NameGroup->isChecked();
  for (const QString& path : paths) {
    const QString line = DroppedItemLine(path, QFileInfo(path).isDir(), group);
    if (line.isEmpty() || known.contains(line)) continue;
    known.insert(line);
    added << line;
  }
  if (added.isEmpty()) return;
  const QString text = NA_NameList->toPlainText();
  QString insertion = added.join(QLatin1Char('\n'));
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) insertion.prepend(QLatin1Char('\n'));
  QTextCursor cursor(NA_NameList->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(insertion);
}

QString DroppedItemLine(const QString& path, bool isFolder, bool group) {
  QString line = path;
  while (line.size() > 1 && line.endsWith(QLatin1Char(platform::PathDelimiter))) line.chop(1);
  if (isFolder || !group) return line;
  const int slash = line.lastIndexOf(QLatin1Char(platform::PathDelimiter));
  const int dot = line.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash) return line;
  return line.left(slash + 1) + QLatin1Char('*') + line.mid(dot);
}

}  // namespace fennrow
