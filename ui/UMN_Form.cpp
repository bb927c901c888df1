// The main window's creation, start-up, showing, placement and closing.
#include "ui/UMN_Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QVBoxLayout>
#include <cstdio>

#include "app/UMenuInstall.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "ui/UCFM.h"
#include "ui/UImages.h"
#include "ui/UPRF.h"
#include "ui/UProgramInfo.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"
#include "ui/URST.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 598;

// The speed probe (bench/): FENNROW_PROBE set prints the first paint and each run's figures.
bool ProbeEnabled() {
  return qEnvironmentVariableIsSet("FENNROW_PROBE");
}

}  // namespace

TMN_Form::TMN_Form(TRegistryStore& registry, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_Store(registry) {
  LogInfo("Main form created", "FormCreate");
  setObjectName(QStringLiteral("MN_Form"));
  setWindowTitle(QString::fromLatin1(ProgramCaption));
  setWindowIcon(ImageIcon(TImage::Program));
  setSizeGripEnabled(false);
  m_Context = std::make_unique<TAppContext>();
  m_Context->OnProcessMessages = [this] { m_Pump.Pump(); };
  m_Pump.BeforePump = [this] { SyncProgressTexts(); };
  BuildWindow();
  BuildMenus();
  ConnectChangeHandlers();
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // A session that ends during a run waits for it: the run cannot stop half-way through an item.
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      if (!FormCloseQuery()) manager.cancel();
    });
  }
}

TMN_Form::~TMN_Form() {
  if (m_Context) m_Context->OnProcessMessages = nullptr;
}

void TMN_Form::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  MN_Selector = new QTabWidget(this);
  MN_Selector->setObjectName(QStringLiteral("MN_Selector"));
  m_Properties = new TPropertiesPage;
  m_Reporting = new TReportingPage;
  m_Settings = new TSettingsPage;
  m_About = new TAboutPage;
  MN_Selector->addTab(m_Properties, tr("Properties"));
  MN_Selector->addTab(m_Reporting, tr("Reporting"));
  MN_Selector->addTab(m_Settings, tr("Settings"));
  MN_Selector->addTab(m_About, tr("About"));
  layout->addWidget(MN_Selector, 1);

  auto* bottom = new QHBoxLayout;
  MN_Simulate = new QCheckBox(tr("Simulation mode"), this);
  MN_Simulate->setObjectName(QStringLiteral("MN_Simulate"));
  bottom->addWidget(MN_Simulate, 1);
  const std::pair<QPushButton**, std::pair<const char*, QString>> buttons[] = {
      {&MN_ButtonOK, {"MN_ButtonOK", tr("OK")}},
      {&MN_ButtonCancel, {"MN_ButtonCancel", tr("Cancel")}},
      {&MN_ButtonApply, {"MN_ButtonApply", tr("Apply")}}};
  for (const auto& [slot, spec] : buttons) {
    *slot = new QPushButton(spec.second, this);
    (*slot)->setObjectName(QString::fromLatin1(spec.first));
    (*slot)->setAutoDefault(false);
    bottom->addWidget(*slot);
  }
  layout->addLayout(bottom);
  MN_FolderSelect = new QObject(this);
  MN_FolderSelect->setObjectName(QStringLiteral("MN_FolderSelect"));
  MN_FolderSelect->setProperty("Title", tr("Select folder"));
  resize(kClientWidth, kClientHeight);
}

void TMN_Form::BuildMenus() {
  auto action = [](QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  auto separator = [](QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
  };
  MN_DTContext = new QMenu(this);
  MN_DTContext->setObjectName(QStringLiteral("MN_DTContext"));
  action(MN_DTContext, "MN_DTContextBoth", tr("Date and time Now"));
  action(MN_DTContext, "MN_DTContextDate", tr("Date Now"));
  action(MN_DTContext, "MN_DTContextTime", tr("Time Now"));
  separator(MN_DTContext, "MN_DTContextDash1");
  action(MN_DTContext, "MN_DTContextAllBoth", tr("All Date and time Now"));
  action(MN_DTContext, "MN_DTContextAllDate", tr("All Date Now"));
  action(MN_DTContext, "MN_DTContextAllTime", tr("All Time Now"));
  action(MN_DTContext, "MN_DTContextAllBothAs", tr("All Date and time as Selected"));
  action(MN_DTContext, "MN_DTContextAllDateAs", tr("All Date as Selected"));
  action(MN_DTContext, "MN_DTContextAllTimeAs", tr("All Time as Selected"));
  separator(MN_DTContext, "MN_DTContextDash2");
  action(MN_DTContext, "MN_DTContextAsCreated", tr("Paste Created date and time value"));
  action(MN_DTContext, "MN_DTContextAsModified", tr("Paste Modified date and time value"));
  action(MN_DTContext, "MN_DTContextAsAccessed", tr("Paste Accessed date and time value"));
  action(MN_DTContext, "MN_DTContextAsPhoto", tr("Paste Photo date and time value"));
  connect(MN_DTContext, &QMenu::triggered, this, &TMN_Form::DateTimeMenuClick);

  MN_AttributeContext = new QMenu(this);
  MN_AttributeContext->setObjectName(QStringLiteral("MN_AttributeContext"));
  action(MN_AttributeContext, "MN_AttrContextChecked", tr("All Checked"));
  action(MN_AttributeContext, "MN_AttrContextUnchecked", tr("All Unchecked"));
  action(MN_AttributeContext, "MN_AttrContextGrayed", tr("All Ignored"));
  connect(MN_AttributeContext, &QMenu::triggered, this, &TMN_Form::AttributeMenuClick);

  MN_DragDropContext = new QMenu(this);
  MN_DragDropContext->setObjectName(QStringLiteral("MN_DragDropContext"));
  action(MN_DragDropContext, "MN_DragDropContextCurrent", tr("Change Attributes / Use Current"));
  action(MN_DragDropContext, "MN_DragDropContextSaved", tr("Change Attributes / Use Saved"));
}

// Changes are taken from the controls' value signals, so that a change made through the
// accessibility interface (a screen reader's "toggle") counts like a click. Values the window sets
// itself are set while m_Updating is on or with the control's signals blocked.
void TMN_Form::ConnectChangeHandlers() {
  auto connectChange = [this](QWidget* source) {
    if (auto* picker = qobject_cast<TDateTimePicker*>(source)) {
      connect(picker, &TDateTimePicker::Changed, this, [this, picker] { DetectUIChanges(picker); });
    } else if (auto* list = qobject_cast<TCodeList*>(source)) {
      connect(list, &QComboBox::currentIndexChanged, this, [this, list] { DetectUIChanges(list); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(source)) {
      connect(edit, &QLineEdit::textChanged, this, [this, edit] { DetectUIChanges(edit); });
      connect(edit, &QLineEdit::editingFinished, this, [this, edit] { CheckNumericalValue(edit); });
    } else if (auto* radio = qobject_cast<QRadioButton*>(source)) {
      // The radio that loses the selection reports too: only the new one counts.
      connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
        if (on) DetectUIChanges(radio);
      });
    } else if (auto* button = qobject_cast<QAbstractButton*>(source); button && button->isCheckable()) {
      connect(button, &QAbstractButton::toggled, this, [this, button] { DetectUIChanges(button); });
    } else if (button) {
      connect(button, &QAbstractButton::clicked, this, [this, button] { DetectUIChanges(button); });
    }
  };
  for (QWidget* source : m_Properties->ChangeSources()) connectChange(source);
  for (QWidget* source : std::initializer_list<QWidget*>{
           MN_Simulate, m_Properties->PR_ButtonAdvanced, m_Reporting->RS_DetailedLogging,
           m_Reporting->RS_ButtonDetails, m_Reporting->RS_ButtonExport, m_Reporting->RS_ButtonUndo,
           m_Settings->GS_ButtonBrowse,
           m_Settings->GS_ButtonSave, m_Settings->GS_ButtonReset, m_About->AB_ButtonUserGuide}) {
    connectChange(source);
  }
  for (QCheckBox* box : m_Settings->CheckBoxes()) connectChange(box);
  for (TTriStateCheckBox* box : m_Properties->Attributes()) {
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this,
            [this, box](const QPoint& pos) { PopupAttributeMenu(box, box->mapToGlobal(pos)); });
  }
  for (TDateTimePicker* picker : m_Properties->ContextPickers()) {
    connect(picker, &TDateTimePicker::ContextMenuRequested, this,
            [this, picker](const QPoint& pos) { PopupDateTimeMenu(picker, pos); });
  }
  m_About->AB_WebValue->installEventFilter(this);
  m_Properties->PR_Selected->installEventFilter(this);
  // The window's help context: F1 opens the user guide, as the About page's Help button does.
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { DetectUIChanges(m_About->AB_ButtonUserGuide); });
  for (QPushButton* button : {MN_ButtonOK, MN_ButtonCancel, MN_ButtonApply}) {
    connect(button, &QPushButton::clicked, this, [this, button] { StartProcessing(button); });
  }
}

void TMN_Form::InitializeApplication(const std::string& payload) {
  const char* ctx = "InitializeApplication";
  LogInfo("Initializing main form, build=" + BuildNumber() +
              ", shell payload length=" + std::to_string(payload.size()),
          ctx);
  TAppContext& c = *m_Context;
  c.RunState = TRunState::NotReady;
  c.PortableMode = false;
  if (payload.empty()) {
    c.PortableMode = true;
    LogInfo("Run mode: portable/drop mode", ctx);
    // X11 and Wayland deliver drops from every program; there is no message filter to open.
    setAcceptDrops(true);
  } else {
    LogInfo("Run mode: shell extension mode", ctx);
    c.ShellProcessItems(payload);
  }
  m_Filter = new TPRF_Form(this);
  m_Report = new TREP_Form(this);
  m_Report->SetContext(&c);
  m_Log = std::make_unique<TSummaryLog>(c, m_Report.data());
  // A run ends on the Reporting page: its failures say why there, with or without detailed rows.
  m_Log->ShowReasons = true;
  m_Log->ShortenProgress = [this](const std::string& text) {
    const QLabel* label = m_Reporting->RS_Progress;
    return FromQt(label->fontMetrics().elidedText(ToQt(text), Qt::ElideRight, label->width()));
  };
  m_Log->ShortenCurrent = [this](const std::string& text) {
    const QLabel* label = m_Reporting->RS_Current;
    return FromQt(label->fontMetrics().elidedText(ToQt(text), Qt::ElideMiddle, label->width()));
  };

  LogInfo("Loading persisted settings", ctx);
  LoadStoredSettings();
  m_Updating = true;
  LoadFormFromProfile(false);
  m_Updating = false;
  m_Reporting->RS_Progress->clear();
  m_Reporting->RS_Current->clear();
  m_Updating = true;
  LoadSettingsPage();
  m_Updating = false;

  m_About->AB_Image->setPixmap(PaintImage(TImage::Program, 48, devicePixelRatioF()));
  m_Properties->PR_Config->setPixmap(PaintImage(TImage::FilterActive, 16, devicePixelRatioF()));
  MN_Selector->setCurrentWidget(m_Properties);
  ApplyStayOnTop();
  if (c.Payload.Verb > 0) c.PendingChanges = true;
  c.RunState = TRunState::Idle;
  UpdateControls();
  LogInfo("Main form initialization completed", ctx);
}

void TMN_Form::ApplyStayOnTop() {
  // Set before the windows are shown; a window manager may still ignore it (some Wayland
  // compositors do).
  const bool onTop = m_Context->Global.AlwaysOnTop;
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (m_Report) m_Report->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void TMN_Form::ApplyTexts() {
  ApplyWindowTexts(this, "MN_Form", Messages());
  SyncAccessibleNames(this);
  // A translation may need more room than the built-in texts: the window grows, never clips.
  layout()->activate();
  const QSize needed = layout()->totalMinimumSize().expandedTo(QSize(kClientWidth, kClientHeight));
  setFixedSize(needed);
}

void TMN_Form::showEvent(QShowEvent* event) {
  if (!m_Shown) {
    m_Shown = true;
    MN_ButtonOK->setDefault(true);
    ApplyTexts();
    ShowSelection();
    UpdateControls();
    PlaceWindow();
  }
  QDialog::showEvent(event);
}

void TMN_Form::PlaceWindow() {
  // Wayland does not let a program place its own window.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  const QPoint corner =
      PlaceMainWindow(frameGeometry().size(), ToQt(m_Context->Global.WindowPosition), m_Context->Payload.X,
                      m_Context->Payload.Y, ScreenAreas ? ScreenAreas() : CurrentScreenAreas());
  move(corner);
}

std::vector<TScreenArea> TMN_Form::CurrentScreenAreas() const {
  std::vector<TScreenArea> areas;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) areas.push_back({primary->geometry(), primary->availableGeometry()});
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) areas.push_back({screen->geometry(), screen->availableGeometry()});
  }
  return areas;
}

void TMN_Form::reject() {
  StartProcessing(MN_ButtonCancel);
}

bool TMN_Form::FormCloseQuery() const {
  return !m_Context || m_Context->RunState == TRunState::Idle;
}

void TMN_Form::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  if (!m_Closed) FormClose();
  event->accept();
}

void TMN_Form::FormClose() {
  m_Closed = true;
  for (QWidget* window : std::initializer_list<QWidget*>{m_Filter, m_Report, m_Confirmation, m_Reset}) {
    if (window) window->close();
  }
  if (m_Context && !m_ResetDone) {
    const char* ctx = "FormClose";
    LogInfo("Capturing form state", ctx);
    CaptureProfile();
    CaptureSettings();
    if (SaveStored(m_Settings->GS_SaveOnExit->isChecked())) {
      LogInfo("Form state saved", ctx);
    } else {
      LogWarning("Form state could not be saved completely", ctx);
    }
  }
}

void TMN_Form::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (m_FirstPaintSeen) return;
  m_FirstPaintSeen = true;
  if (ProbeEnabled()) {
    QElapsedTimer clock;
    clock.start();
    std::fprintf(stderr, "fennrow-probe: first-paint %lld\n",
                 static_cast<long long>(clock.msecsSinceReference()));
    std::fflush(stderr);
  }
}

TREP_Form* TMN_Form::ReportWindow() const {
  return m_Report;
}

TCFM_Form* TMN_Form::ConfirmationDialog() {
  if (!m_Confirmation) m_Confirmation = new TCFM_Form(this);
  return m_Confirmation;
}

TRST_Form* TMN_Form::ResetDialog() {
  if (!m_Reset) m_Reset = new TRST_Form(this);
  return m_Reset;
}

// ---- The settings store on the context's profile and global settings ----

void TMN_Form::LoadStoredSettings() {
  m_Store.LoadSettings(m_Context->Profile, m_Context->Global);
}
void TMN_Form::ReadStoredProfile() {
  m_Store.ReadProfile(m_Context->Profile, m_Context->Global);
}
bool TMN_Form::SaveStored(bool withProfile) {
  const bool written = m_Store.Save(m_Context->Profile, m_Context->Global, withProfile);
  // The menu settings take effect in the user's file-manager menus (a window on another
  // settings file, a test's, leaves them alone).
  if (written && &m_Store.Registry() == &TRegistryStore::User()) UpdateMenusAfterSave(m_Context->Global);
  return written;
}

}  // namespace fennrow
