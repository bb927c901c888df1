#include "ui/UOtherPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/UImages.h"
#include "ui/UProgramInfo.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

QLabel* Label(const QString& text, const char* name, QWidget* parent, bool wrap = false) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setWordWrap(wrap);
  return label;
}

}  // namespace

// ---- Reporting ----

TReportingPage::TReportingPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MN_TSReporting"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  RS_Description = Label(tr("Processing Summary Report"), "RS_Description", this);
  RS_BasicLog = Named(new QPlainTextEdit(this), "RS_BasicLog");
  RS_BasicLog->setReadOnly(true);
  RS_BasicLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  RS_Description->setBuddy(RS_BasicLog);
  LinkAccessibleName(RS_BasicLog, RS_Description);
  RS_Progress = Label(QString(), "RS_Progress", this);
  RS_Current = Label(QString(), "RS_Current", this);
  for (QLabel* label : {RS_Progress, RS_Current}) {
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(1);
  }
  RS_DetailedLogging = Named(new QCheckBox(tr("Detailed logging"), this), "RS_DetailedLogging");
  RS_ButtonDetails = Named(new QPushButton(tr("Details"), this), "RS_ButtonDetails");
  RS_ButtonExport = Named(new QPushButton(tr("Export"), this), "RS_ButtonExport");
  RS_ButtonUndo = Named(new QPushButton(tr("Undo last run"), this), "RS_ButtonUndo");
  layout->addWidget(RS_Description);
  layout->addWidget(RS_BasicLog, 1);
  layout->addWidget(RS_Progress);
  layout->addWidget(RS_Current);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RS_DetailedLogging, 1);
  buttons->addWidget(RS_ButtonDetails);
  buttons->addWidget(RS_ButtonExport);
  buttons->addWidget(RS_ButtonUndo);
  layout->addLayout(buttons);
}

void TReportingPage::ShowLines(const std::vector<std::string>& lines) {
  if (static_cast<int>(lines.size()) < m_Shown) ClearLines();
  if (static_cast<int>(lines.size()) == m_Shown) return;
  QString text;
  for (size_t i = m_Shown; i < lines.size(); ++i) {
    if (i > static_cast<size_t>(m_Shown)) text += QLatin1Char('\n');
    text += ToQt(lines[i]);
  }
  RS_BasicLog->appendPlainText(text);
  m_Shown = static_cast<int>(lines.size());
  RS_BasicLog->verticalScrollBar()->setValue(RS_BasicLog->verticalScrollBar()->maximum());
}

void TReportingPage::ClearLines() {
  RS_BasicLog->clear();
  m_Shown = 0;
}

// ---- Settings ----

TSettingsPage::TSettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MN_TSSettings"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(3);
  GS_LSettings = Label(tr("Customize the behaviour of Fennrow"), "GS_LSettings", this, true);
  layout->addWidget(GS_LSettings);
  const std::pair<QCheckBox**, std::pair<const char*, QString>> boxes[] = {
      {&GS_ShowContextIcon, {"GS_ShowContextIcon", tr("Show context menu icon *")}},
      {&GS_ShowContextDefault, {"GS_ShowContextDefault", tr("Enable Change Attributes menu *")}},
      {&GS_ShowContextCurrent, {"GS_ShowContextCurrent", tr("Enable Change Attributes / Use Current menu")}},
      {&GS_ShowContextSaved, {"GS_ShowContextSaved", tr("Enable Change Attributes / Use Saved menu ")}},
      {&GS_ShowAlwaysReport, {"GS_ShowAlwaysReport", tr("Always display Processing Report")}},
      {&GS_ShowConfirmation, {"GS_ShowConfirmation", tr("Enable Confirmation dialog")}},
      {&GS_AlwaysOnTop, {"GS_AlwaysOnTop", tr("Always on top")}},
      {&GS_ExportHeader, {"GS_ExportHeader", tr("Add summary header in exported reports")}},
      {&GS_ExportAutoCreate, {"GS_ExportAutoCreate", tr("Automatically create and export reports")}},
      {&GS_ShowExportConfirmation, {"GS_ShowExportConfirmation", tr("Show Export confirmation message")}},
  };
  for (const auto& [slot, spec] : boxes) {
    *slot = Named(new QCheckBox(spec.second, this), spec.first);
    layout->addWidget(*slot);
  }

  auto* grid = new QGridLayout;
  GS_Location = Label(tr("Default reports location"), "GS_Location", this);
  GS_ExportLocation = Named(new QLineEdit(this), "GS_ExportLocation");
  GS_ExportLocation->setReadOnly(true);
  GS_Location->setBuddy(GS_ExportLocation);
  LinkAccessibleName(GS_ExportLocation, GS_Location);
  GS_ButtonBrowse = Named(new QPushButton(tr("Browse"), this), "GS_ButtonBrowse");
  grid->addWidget(GS_Location, 0, 0, 1, 2);
  grid->addWidget(GS_ExportLocation, 1, 0);
  grid->addWidget(GS_ButtonBrowse, 1, 1);
  GS_SaveOnExit = Named(new QCheckBox(tr("Save settings on exit"), this), "GS_SaveOnExit");
  GS_ButtonSave = Named(new QPushButton(tr("Save"), this), "GS_ButtonSave");
  grid->addWidget(GS_SaveOnExit, 2, 0);
  grid->addWidget(GS_ButtonSave, 2, 1);
  GS_Reset = Label(tr("Delete configuration data"), "GS_Reset", this);
  GS_ButtonReset = Named(new QPushButton(tr("Reset"), this), "GS_ButtonReset");
  GS_ButtonReset->setEnabled(false);
  GS_ButtonReset->setAccessibleDescription(GS_Reset->text());
  grid->addWidget(GS_Reset, 3, 0);
  grid->addWidget(GS_ButtonReset, 3, 1);
  grid->setColumnStretch(0, 1);
  layout->addLayout(grid);
  layout->addStretch(1);
  GS_LHint = Label(tr("* only applies to shell extension"), "GS_LHint", this, true);
  layout->addWidget(GS_LHint);
}

std::vector<QCheckBox*> TSettingsPage::CheckBoxes() const {
  return {GS_ShowContextIcon,  GS_ShowContextDefault,     GS_ShowContextCurrent, GS_ShowContextSaved,
          GS_ShowAlwaysReport, GS_ShowConfirmation,       GS_AlwaysOnTop,        GS_ExportHeader,
          GS_ExportAutoCreate, GS_ShowExportConfirmation, GS_SaveOnExit};
}

// ---- About ----

TAboutPage::TAboutPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MN_TSAbout"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setHorizontalSpacing(16);
  AB_Image = Named(new QLabel(this), "AB_Image");
  AB_Image->setFixedSize(48, 48);
  AB_Image->setAccessibleName(tr("Fennrow"));
  AB_Title = Label(ToQt(ProgramTitle()), "AB_Title", this);
  QFont title = AB_Title->font();
  title.setBold(true);
  title.setPointSize(10);
  AB_Title->setFont(title);
  AB_Build = Label(tr("Build ") + ToQt(BuildNumber()), "AB_Build", this);
  AB_Author = Label(ToQt(AuthorLine()), "AB_Author", this, true);
  AB_State = Label(ToQt(LocationLine()), "AB_State", this, true);
  AB_Contacts = Label(tr("Support and Contact :"), "AB_Contacts", this);
  AB_WebValue = Label(ToQt(HomeHost()), "AB_WebValue", this);
  AB_WebValue->setCursor(Qt::PointingHandCursor);
  AB_WebValue->setStyleSheet(QStringLiteral("color: #0645ad;"));
  AB_WebValue->setFocusPolicy(Qt::StrongFocus);
  AB_ButtonUserGuide = Named(new QPushButton(tr("Help"), this), "AB_ButtonUserGuide");
  layout->addWidget(AB_Image, 0, 0, 4, 1, Qt::AlignTop);
  layout->addWidget(AB_Title, 0, 1);
  layout->addWidget(AB_Build, 1, 1);
  layout->addWidget(AB_Author, 2, 1);
  layout->addWidget(AB_State, 3, 1);
  layout->addWidget(AB_Contacts, 4, 1);
  layout->addWidget(AB_WebValue, 5, 1);
  layout->setRowStretch(6, 1);
  layout->addWidget(AB_ButtonUserGuide, 7, 1, Qt::AlignRight);
  layout->setColumnStretch(1, 1);
}

}  // namespace fennrow
