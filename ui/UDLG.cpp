#include "ui/UDLG.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "i18n/UMessages.h"
#include "ui/UDialogPanel.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

constexpr int kLeft = 26;
constexpr int kGap = 10;
constexpr int kMinimumLabelHeight = 13;

}  // namespace

std::function<bool(const QString&)> TDLG_Form::Opener = [](const QString& target) {
  return OpenWithDefaultHandler(target);
};

TDLG_Form::TDLG_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DLG_Form"));
  setWindowTitle(tr("Processing Confirmation"));
  Panel = MakeWhitePanel(this);
  MN_LProcess = MakePanelLabel(Panel, QString(), "MN_LProcess");
  MN_LLinkPrefix = MakePanelLabel(Panel, QString(), "MN_LLinkPrefix");
  MN_LLinkPrefix->setWordWrap(false);
  MN_LLink = MakePanelLabel(Panel, QString(), "MN_LLink");
  MN_LLink->setCursor(Qt::PointingHandCursor);
  MN_LLink->setFocusPolicy(Qt::StrongFocus);
  QPalette blue = MN_LLink->palette();
  blue.setColor(QPalette::WindowText, QColor(0x06, 0x45, 0xad));
  MN_LLink->setPalette(blue);
  MN_LLink->installEventFilter(this);
  MN_ButtonOK = MakeDialogButton(this, tr("OK"), "MN_ButtonOK");
  MN_ButtonOK->setDefault(true);
  connect(MN_ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  ApplyWindowTexts(this, "DLG_Form", Messages());
}

void TDLG_Form::ShowInformation(QWidget* owner, const QString& message, const QString& linkPrefix,
                                const QString& linkText, const QString& linkTarget) {
  TDLG_Form dialog(owner);
  dialog.SetTexts(message, linkPrefix, linkText, linkTarget);
  dialog.exec();
}

void TDLG_Form::SetTexts(const QString& message, const QString& linkPrefix, const QString& linkText,
                         const QString& linkTarget) {
  m_Message = message;
  m_LinkPrefix = linkPrefix;
  m_LinkText = linkText;
  m_LinkTarget = linkTarget;
}

void TDLG_Form::OpenLink() {
  if (!m_LinkTarget.isEmpty() && Opener) Opener(m_LinkTarget);
}

int TDLG_Form::PlaceLabel(QLabel* label, int left, int top, bool fitWidth) {
  const int width = qMax(1, DialogWidth - left - kLeft);
  const QRect bounds =
      label->fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text());
  const int labelWidth = fitWidth ? qMin(width, bounds.width()) : width;
  label->setGeometry(left, top, labelWidth, qMax(kMinimumLabelHeight, bounds.height()));
  return label->geometry().bottom() + 1;
}

void TDLG_Form::LayOut() {
  MN_LProcess->setText(m_Message);
  MN_LLinkPrefix->setText(m_LinkPrefix);
  MN_LLink->setText(m_LinkText);
  const bool link = !m_LinkText.isEmpty();
  MN_LLinkPrefix->setVisible(link);
  MN_LLink->setVisible(link);

  int panelBottom = PlaceLabel(MN_LProcess, kLeft, kGap, false) + kGap;
  if (link) {
    const int top = panelBottom;
    PlaceLabel(MN_LLinkPrefix, kLeft, top, true);
    const int linkLeft =
        MN_LLinkPrefix->x() + MN_LLinkPrefix->width() + fontMetrics().horizontalAdvance(u' ');
    panelBottom = PlaceLabel(MN_LLink, linkLeft, top, false) + kGap;
  }
  Panel->setGeometry(0, 0, DialogWidth, panelBottom);
  const QSize button = MN_ButtonOK->sizeHint().expandedTo(QSize(75, 25));
  MN_ButtonOK->setGeometry(DialogWidth - 8 - button.width(), panelBottom + 12, button.width(),
                           button.height());
  setFixedSize(DialogWidth, MN_ButtonOK->geometry().bottom() + 1 + kGap);
}

void TDLG_Form::showEvent(QShowEvent* event) {
  LayOut();
  MN_ButtonOK->setFocus(Qt::OtherFocusReason);
  QDialog::showEvent(event);
}

bool TDLG_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MN_LLink) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      OpenLink();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space) {
        OpenLink();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace fennrow
