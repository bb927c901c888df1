#include "ui/UPropertiesPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/UImages.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TPropertiesPage::TPropertiesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MN_TSProperties"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);
  // Stays enabled while a run disables the rest of the page.
  PR_Selected = Named(new QLabel(this), "PR_Selected");
  PR_Selected->setTextFormat(Qt::PlainText);
  PR_Selected->setMinimumWidth(1);
  outer->addWidget(PR_Selected);

  m_Body = new QWidget(this);
  outer->addWidget(m_Body, 1);
  auto* layout = new QVBoxLayout(m_Body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  auto* attributes = new QGridLayout;
  attributes->setHorizontalSpacing(12);
  PR_ReadOnly = Named(new TTriStateCheckBox(tr("Read-only"), m_Body), "PR_ReadOnly");
  PR_Hidden = Named(new TTriStateCheckBox(tr("Hidden"), m_Body), "PR_Hidden");
  PR_Archive = Named(new TTriStateCheckBox(tr("Archive"), m_Body), "PR_Archive");
  PR_System = Named(new TTriStateCheckBox(tr("System"), m_Body), "PR_System");
  PR_Compress = Named(new TTriStateCheckBox(tr("Compress"), m_Body), "PR_Compress");
  PR_Index = Named(new TTriStateCheckBox(tr("Index"), m_Body), "PR_Index");
  const auto boxes = Attributes();
  for (int i = 0; i < 6; ++i) attributes->addWidget(boxes[i], i / 3, i % 3);
  layout->addLayout(attributes);

  auto* name = new QHBoxLayout;
  PR_LName = Named(new QLabel(tr("Change name"), m_Body), "PR_LName");
  PR_NameList = Named(new TCodeList(m_Body), "PR_NameList");
  PR_LName->setBuddy(PR_NameList);
  LinkAccessibleName(PR_NameList, PR_LName);
  name->addWidget(PR_LName);
  name->addWidget(PR_NameList, 1);
  layout->addLayout(name);

  PR_DateTime = Named(new QCheckBox(tr("Modify date and time stamps"), m_Body), "PR_DateTime");
  layout->addWidget(PR_DateTime);

  PR_Selector = Named(new QTabWidget(m_Body), "PR_Selector");
  PR_Selector->setUsesScrollButtons(true);
  PR_Selector->setDocumentMode(false);
  BuildSystemPage();
  BuildPhotoPage();
  BuildSequencePage();
  BuildOffsetPage();
  BuildLimitPage();
  BuildRandomPage();
  BuildMaskPage();
  layout->addWidget(PR_Selector, 1);

  PR_LProcess = Named(new QGroupBox(tr(" What to process ? "), m_Body), "PR_LProcess");
  auto* process = new QHBoxLayout(PR_LProcess);
  m_ProcessGroup = new QButtonGroup(PR_LProcess);
  PR_ProcessAll = Named(new QRadioButton(tr("All"), PR_LProcess), "PR_ProcessAll");
  PR_ProcessFile = Named(new QRadioButton(tr("Files only"), PR_LProcess), "PR_ProcessFile");
  PR_ProcessFolder = Named(new QRadioButton(tr("Folders only"), PR_LProcess), "PR_ProcessFolder");
  for (QRadioButton* radio : {PR_ProcessAll, PR_ProcessFile, PR_ProcessFolder}) {
    m_ProcessGroup->addButton(radio);
    process->addWidget(radio);
  }
  PR_ProcessAll->setChecked(true);
  layout->addWidget(PR_LProcess);

  auto* bottom = new QHBoxLayout;
  PR_SubDir = Named(new QCheckBox(tr("Include sub-folders and files"), m_Body), "PR_SubDir");
  PR_Config = Named(new QLabel(m_Body), "PR_Config");
  PR_Config->setFixedSize(16, 16);
  PR_Config->setAccessibleName(tr("Item filters are active"));
  PR_Config->setVisible(false);
  PR_ButtonAdvanced = Named(new QPushButton(tr("Advanced"), m_Body), "PR_ButtonAdvanced");
  PR_ButtonAdvanced->setEnabled(false);
  bottom->addWidget(PR_SubDir, 1);
  bottom->addWidget(PR_Config);
  bottom->addWidget(PR_ButtonAdvanced);
  layout->addLayout(bottom);
}

std::array<TTriStateCheckBox*, 6> TPropertiesPage::Attributes() const {
  return {PR_ReadOnly, PR_Hidden, PR_Archive, PR_System, PR_Compress, PR_Index};
}

QWidget* TPropertiesPage::AddInnerPage(const char* name, const QString& caption) {
  auto* page = Named(new QWidget, name);
  PR_Selector->addTab(page, caption);
  return page;
}

std::vector<TDateTimePicker*> TPropertiesPage::ContextPickers() const {
  std::vector<TDateTimePicker*> pickers;
  for (const TDateRow& row : m_Rows) {
    pickers.push_back(row.Date);
    pickers.push_back(row.Time);
  }
  pickers.push_back(PR_SequenceDate);
  pickers.push_back(PR_SequenceTime);
  return pickers;
}

std::vector<QLineEdit*> TPropertiesPage::NumericEdits() const {
  return {PR_SequenceDay,    PR_SequenceMonth,  PR_SequenceYear, PR_SequenceHour,
          PR_SequenceMinute, PR_SequenceSecond, PR_OffsetDay,    PR_OffsetMonth,
          PR_OffsetYear,     PR_OffsetHour,     PR_OffsetMinute, PR_OffsetSecond};
}

// Every control whose change is a change of the profile (the common change handler's senders).
std::vector<QWidget*> TPropertiesPage::ChangeSources() const {
  std::vector<QWidget*> sources;
  for (TTriStateCheckBox* box : Attributes()) sources.push_back(box);
  for (QWidget* w : std::initializer_list<QWidget*>{
           PR_NameList,      PR_DateTime,      PR_PhotoAddExif,  PR_SequenceDate,  PR_SequenceTime,
           PR_Limit,         PR_LimitDateMin,  PR_LimitTimeMin,  PR_LimitDateMax,  PR_LimitTimeMax,
           PR_LimitMinForce, PR_LimitMaxForce, PR_RandomDateMin, PR_RandomTimeMin, PR_RandomDateMax,
           PR_RandomTimeMax, PR_RandomStrict,  PR_MaskDay,       PR_MaskMonth,     PR_MaskYear,
           PR_MaskHour,      PR_MaskMinute,    PR_MaskSecond,    PR_ProcessAll,    PR_ProcessFile,
           PR_ProcessFolder, PR_SubDir}) {
    sources.push_back(w);
  }
  for (const TDateRow& row : m_Rows) {
    for (QWidget* w : std::initializer_list<QWidget*>{row.Date, row.Time, row.List, row.Toggle})
      sources.push_back(w);
  }
  for (QLineEdit* edit : NumericEdits()) sources.push_back(edit);
  return sources;
}

}  // namespace fennrow
