#pragma once
// The information dialog: a message and, when given, a link (a prefix such as "in folder" and a
// clickable text that opens its target with the desktop's default handler).

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>

namespace fennrow {

class TDLG_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TDLG_Form(QWidget* parent = nullptr);

  // Creates the dialog over `owner`, shows it modally and frees it.
  static void ShowInformation(QWidget* owner, const QString& message, const QString& linkPrefix = {},
                              const QString& linkText = {}, const QString& linkTarget = {});

  void SetTexts(const QString& message, const QString& linkPrefix, const QString& linkText,
                const QString& linkTarget);
  // The click on the link: opens a non-empty target.
  void OpenLink();
  // Places the labels, the panel and the button for the current texts.
  void LayOut();

  // How a link target is opened; tests replace it.
  static std::function<bool(const QString&)> Opener;

  QWidget* Panel = nullptr;
  QLabel* MN_LProcess = nullptr;
  QLabel* MN_LLinkPrefix = nullptr;
  QLabel* MN_LLink = nullptr;
  QPushButton* MN_ButtonOK = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Places a label at (left, top) with the width the panel leaves it; returns its bottom.
  int PlaceLabel(QLabel* label, int left, int top, bool fitWidth);

  QString m_Message, m_LinkPrefix, m_LinkText, m_LinkTarget;
};

}  // namespace fennrow
