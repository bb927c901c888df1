#include "ui/UPRF.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include "app/UAppContext.h"
#include "i18n/UMessages.h"
#include "ui/UBesidePlacement.h"
#include "ui/UDLG.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

// A caption as it reads on screen: without the mnemonic marks.
QString ShownCaption(QString caption) {
  caption.replace(QLatin1String("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return caption;
}

QString Message(TMessageId id) {
  return ToQt(Messages().Text(id));
}

QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

TPRF_Form::TPRF_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PRF_Form"));
  setWindowTitle(tr("Configure Filter"));
  setAcceptDrops(true);
  BuildWindow();
  ApplyWindowTexts(this, "PRF_Form", Messages());
  // A translation may need more room than the built-in texts: the dialog grows, never clips.
  layout()->activate();
  setFixedSize(layout()->totalMinimumSize().expandedTo(QSize(ClientWidth, ClientHeight)));
}

void TPRF_Form::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  MN_Selector = new QTabWidget(this);
  MN_Selector->setObjectName(QStringLiteral("MN_Selector"));
  MN_Selector->setUsesScrollButtons(true);
  MN_TSAttributes = new TFilterAttributesPage;
  MN_TSNames = new TFilterNamesPage;
  MN_Selector->addTab(MN_TSAttributes, tr("Attributes"));
  MN_Selector->addTab(MN_TSNames, tr("Names"));
  layout->addWidget(MN_Selector, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  MN_ButtonOK = new QPushButton(tr("OK"), this);
  MN_ButtonOK->setObjectName(QStringLiteral("MN_ButtonOK"));
  MN_ButtonCancel = new QPushButton(tr("Cancel"), this);
  MN_ButtonCancel->setObjectName(QStringLiteral("MN_ButtonCancel"));
  for (QPushButton* button : {MN_ButtonOK, MN_ButtonCancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);

  connect(MN_ButtonOK, &QPushButton::clicked, this, &TPRF_Form::ButtonOKClick);
  connect(MN_ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(MN_TSAttributes, &TFilterAttributesPage::Changed, this, &TPRF_Form::DetectControlChanges);
  connect(MN_TSNames, &TFilterNamesPage::Changed, this, &TPRF_Form::DetectControlChanges);
  resize(ClientWidth, ClientHeight);
}

bool TPRF_Form::ShowFilter(TAppContext& context) {
  m_AllNtfs = context.AllNtfs;
  m_Updating = true;
  LoadFromProfile(context.Profile, context.RunData.Is24Hour);
  m_Changed = false;
  m_Updating = false;
  if (exec() != QDialog::Accepted) return false;
  CaptureProfile(context.Profile);
  if (m_Changed) context.PendingChanges = true;
  return m_Changed;
}

void TPRF_Form::LoadFromProfile(const TProcessProfile& profile, bool is24HourClock) {
  MN_TSAttributes->Load(profile, is24HourClock);
  MN_TSNames->Load(profile.NameFilter);
  UpdateControls();
}

void TPRF_Form::CaptureProfile(TProcessProfile& profile) const {
  MN_TSAttributes->Capture(profile);
  MN_TSNames->Capture(profile.NameFilter);
}

void TPRF_Form::UpdateControls() {
  MN_TSAttributes->UpdateControls(m_AllNtfs);
  MN_TSNames->UpdateControls();
}

void TPRF_Form::DetectControlChanges() {
  if (m_Updating) return;
  m_Changed = true;
  UpdateControls();
}

void TPRF_Form::showEvent(QShowEvent* event) {
  MN_ButtonOK->setDefault(true);
  Place();
  MN_Selector->setCurrentWidget(MN_TSAttributes);
  UpdateControls();
  QDialog::showEvent(event);
}

void TPRF_Form::Place() {
  QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
  QRect workArea;
  if (!main || !PlacementWorkArea(main, workArea)) return;
  move(PlaceFilterDialog(main->frameGeometry(), frameGeometry().size(), workArea));
}

// ---- OK and its checks ----

void TPRF_Form::ButtonOKClick() {
  const QString problems = Validate();
  if (!problems.isEmpty()) {
    TDLG_Form::ShowInformation(this, problems);
    return;
  }
  accept();
}

QString TPRF_Form::TabCaption(QWidget* page) const {
  return ShownCaption(MN_Selector->tabText(MN_Selector->indexOf(page)));
}

QString TPRF_Form::Validate() const {
  QString message;
  auto add = [&](QWidget* page, const QAbstractButton* box, TMessageId text) {
    if (!message.isEmpty()) message += QStringLiteral("\n\n");
    message += TabCaption(page) + QStringLiteral(" / ") + ShownCaption(box->text()) + QStringLiteral(" : ") +
               Message(text);
  };
  const TFilterAttributesPage& at = *MN_TSAttributes;
  if (at.AT_DT->isChecked() && TFilterAttributesPage::IsBetweenDateCode(at.AT_DTList->Code())) {
    const TDateTime lower = CombineDateAndTime(at.AT_DTDateMin->Value(), at.AT_DTTimeMin->Value());
    const TDateTime upper = CombineDateAndTime(at.AT_DTDateMax->Value(), at.AT_DTTimeMax->Value());
    if (DateTimeLess(upper, lower)) add(MN_TSAttributes, at.AT_DT, TMessageId::MSG_PRDateMinMax);
  }
  // The size values are checked whether or not the size filter is on: they are stored either way.
  int32_t minimum = 0, maximum = 0;
  if (!ParseWholeNumber(at.AT_SizeMin->text(), minimum) ||
      !ParseWholeNumber(at.AT_SizeMax->text(), maximum)) {
    add(MN_TSAttributes, at.AT_Size, TMessageId::MSG_PRNumerical);
  } else {
    if (minimum < 0 || maximum < 0) add(MN_TSAttributes, at.AT_Size, TMessageId::MSG_PRSizeMinMax);
    if (at.AT_Size->isChecked() && at.AT_SizeList->Code() == Code(TSizeFilterCode::Between) &&
        maximum < minimum) {
      add(MN_TSAttributes, at.AT_Size, TMessageId::MSG_PRSizeMinMax);
    }
  }
  const TFilterNamesPage& na = *MN_TSNames;
  if (na.NA_Name->isChecked() && na.NA_NameExclude->isChecked() && !na.HasEffectivePattern()) {
    add(MN_TSNames, na.NA_Name, TMessageId::MSG_PRExcludeAll);
  }
  return message;
}

// ---- Drops ----

void TPRF_Form::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalFiles(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TPRF_Form::dragMoveEvent(QDragMoveEvent* event) {
  if (LocalFiles(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TPRF_Form::dropEvent(QDropEvent* event) {
  const QStringList names = LocalFiles(event->mimeData());
  if (names.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  FormDropFiles(names);
}

void TPRF_Form::FormDropFiles(const QStringList& names) {
  MN_TSNames->AddDroppedItems(names);
}

}  // namespace fennrow
