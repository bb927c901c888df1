#include "ui/UWindowTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>

#include "i18n/UMessages.h"
#include "ui/UControls.h"
#include "ui/UQtSupport.h"

namespace fennrow {

namespace {

constexpr char kLabelProperty[] = "fennrowAccessibleLabel";
constexpr char kSuffixProperty[] = "fennrowAccessibleSuffix";

// A page of a QTabWidget sits in the tab widget's stack.
QTabWidget* OwningTabWidget(QWidget* page, int& index) {
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  index = tabs ? tabs->indexOf(page) : -1;
  return index >= 0 ? tabs : nullptr;
}

void SetCaption(QObject* object, const QString& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(object)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    group->setTitle(text);
  } else if (auto* action = qobject_cast<QAction*>(object)) {
    action->setText(text);
  } else if (auto* menu = qobject_cast<QMenu*>(object)) {
    menu->setTitle(text);
  } else if (auto* widget = qobject_cast<QWidget*>(object)) {
    int index = -1;
    if (QTabWidget* tabs = OwningTabWidget(widget, index)) tabs->setTabText(index, text);
  }
}

void SetHintOf(QObject* object, const QString& text) {
  if (auto* widget = qobject_cast<QWidget*>(object)) {
    SetHint(widget, text);
  } else if (auto* action = qobject_cast<QAction*>(object)) {
    action->setToolTip(text);
  }
}

void ApplyLines(QPlainTextEdit* memo, const TMessageCatalogue& m, const std::string& section,
                const std::string& name) {
  QTextDocument* document = memo->document();
  for (int i = 0; i < document->blockCount(); ++i) {
    const auto line = m.WindowMemoLine(section, name, i);
    if (!line) continue;
    QTextCursor cursor(document->findBlockByNumber(i));
    cursor.select(QTextCursor::LineUnderCursor);
    cursor.insertText(ToQt(*line));
  }
}

void ApplyItems(QObject* object, const TMessageCatalogue& m, const std::string& section,
                const std::string& name) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    for (int i = 0; i < combo->count(); ++i) {
      if (const auto text = m.WindowItem(section, name, i)) combo->setItemText(i, ToQt(*text));
    }
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    // A radio group: its buttons in their group's order.
    auto* buttons = group->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    if (!buttons) return;
    const QList<QAbstractButton*> list = buttons->buttons();
    for (int i = 0; i < list.size(); ++i) {
      if (const auto text = m.WindowItem(section, name, i)) list[i]->setText(ToQt(*text));
    }
  }
}

void ApplyColumns(QAbstractItemView* view, const TMessageCatalogue& m, const std::string& section,
                  const std::string& name) {
  QAbstractItemModel* model = view->model();
  if (!model) return;
  for (int i = 0; i < model->columnCount(); ++i) {
    if (const auto text = m.WindowColumnCaption(section, name, i)) {
      model->setHeaderData(i, Qt::Horizontal, ToQt(*text));
    }
  }
}

QString LabelText(const QLabel* label) {
  QString text = label->text();
  text.remove(QLatin1Char('&'));
  text = text.trimmed();
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

void ApplyAccessibleName(QWidget* widget) {
  auto* label = qobject_cast<QLabel*>(widget->property(kLabelProperty).value<QObject*>());
  if (!label) return;
  const QString name = LabelText(label) + widget->property(kSuffixProperty).toString();
  widget->setAccessibleName(name);
  if (auto* picker = qobject_cast<TDateTimePicker*>(widget)) {
    picker->Edit()->setAccessibleName(name);
    if (picker->CheckBox()) picker->CheckBox()->setAccessibleName(name);
  }
}

}  // namespace

void ApplyWindowTexts(QWidget* window, const std::string& section, const TMessageCatalogue& m) {
  if (!m.HasFile()) return;
  if (const auto caption = m.WindowProperty(section, "", "Caption")) window->setWindowTitle(ToQt(*caption));
  const QList<QObject*> objects = window->findChildren<QObject*>();
  for (QObject* object : objects) {
    const std::string name = FromQt(object->objectName());
    if (name.empty() || name.rfind("qt_", 0) == 0) continue;
    if (const auto caption = m.WindowProperty(section, name, "Caption")) SetCaption(object, ToQt(*caption));
    if (const auto hint = m.WindowProperty(section, name, "Hint")) SetHintOf(object, ToQt(*hint));
    if (const auto title = m.WindowProperty(section, name, "Title")) {
      if (object->property("Title").isValid()) object->setProperty("Title", ToQt(*title));
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) ApplyLines(memo, m, section, name);
    ApplyItems(object, m, section, name);
    if (auto* view = qobject_cast<QAbstractItemView*>(object)) ApplyColumns(view, m, section, name);
  }
  SyncAccessibleNames(window);
}

void SetHint(QWidget* widget, const QString& text) {
  widget->setToolTip(text);
  widget->setToolTipDuration(HintDurationMs);
}

void LinkAccessibleName(QWidget* widget, QLabel* label, const QString& suffix) {
  widget->setProperty(kLabelProperty, QVariant::fromValue<QObject*>(label));
  widget->setProperty(kSuffixProperty, suffix);
  ApplyAccessibleName(widget);
}

void SyncAccessibleNames(QWidget* window) {
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->property(kLabelProperty).isValid()) ApplyAccessibleName(widget);
  }
}

}  // namespace fennrow
