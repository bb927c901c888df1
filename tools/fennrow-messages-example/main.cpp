// fennrow-messages-example: writes an example "messages.ini" with every key a translation can set,
// each commented out with its built-in English text: the messages of section Misc, the items of
// the five lists, and every text of the six windows, read from the windows themselves. The build
// runs it (offscreen); installations carry its output as share/fennrow/messages.ini.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <cstdio>
#include <map>
#include <string>

#include "core/URegistry.h"
#include "i18n/UMessages.h"
#include "ui/UCFM.h"
#include "ui/UDLG.h"
#include "ui/UMN_Form.h"
#include "ui/UPRF.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"
#include "ui/URST.h"

namespace fennrow {
namespace {

constexpr char kHeader[] =
    "; Fennrow's texts: an example translation with every key, each with its built-in English text.\n"
    "; Fennrow reads messages.ini beside its program first, then from fennrow/ below each folder of\n"
    "; $XDG_DATA_DIRS (this copy, when nothing else is found). To translate, copy this file there,\n"
    "; remove the \";\" before a key and write the text after \"=\". Keep every %d and %s of a\n"
    "; message in place and in order: a translation whose placeholders differ is not used. A memo\n"
    "; line set to !Default! keeps its built-in text; an empty one blanks it.\n";

// Key to text, sorted, one section at a time.
using TSection = std::map<std::string, std::string>;

std::string OneLine(const QString& text) {
  std::string line = FromQt(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return line;
}

void Put(TSection& section, const std::string& key, const QString& text) {
  if (!text.isEmpty()) section.emplace(key, OneLine(text));
}

QString CaptionOf(QObject* object) {
  if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
  if (auto* action = qobject_cast<QAction*>(object)) return action->text();
  if (auto* menu = qobject_cast<QMenu*>(object)) return menu->title();
  if (auto* page = qobject_cast<QWidget*>(object)) {
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(page) >= 0) return tabs->tabText(tabs->indexOf(page));
  }
  return {};
}

QString HintOf(QObject* object) {
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget->toolTip();
  if (auto* action = qobject_cast<QAction*>(object)) return action->toolTip();
  return {};
}

void PutLists(TSection& section, const std::string& prefix, QObject* object) {
  if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) {
    for (int i = 0; i < memo->document()->blockCount(); ++i)
      Put(section, prefix + ".Lines[" + std::to_string(i) + "]",
          memo->document()->findBlockByNumber(i).text());
  }
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    for (int i = 0; i < combo->count(); ++i)
      Put(section, prefix + ".Items[" + std::to_string(i) + "]", combo->itemText(i));
  }
  if (auto* group = qobject_cast<QGroupBox*>(object)) {
    if (auto* buttons = group->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QList<QAbstractButton*> list = buttons->buttons();
      for (int i = 0; i < list.size(); ++i)
        Put(section, prefix + ".Items[" + std::to_string(i) + "]", list[i]->text());
    }
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(object); view && view->model()) {
    for (int i = 0; i < view->model()->columnCount(); ++i)
      Put(section, prefix + ".Column[" + std::to_string(i) + "].Caption",
          view->model()->headerData(i, Qt::Horizontal).toString());
  }
}

TSection WindowSection(QWidget* window, const std::string& name) {
  TSection section;
  Put(section, name + ".Caption", window->windowTitle());
  for (QObject* object : window->findChildren<QObject*>()) {
    const std::string component = FromQt(object->objectName());
    if (component.empty() || component.rfind("qt_", 0) == 0) continue;
    const std::string prefix = name + "." + component;
    Put(section, prefix + ".Caption", CaptionOf(object));
    Put(section, prefix + ".Hint", HintOf(object));
    if (object->property("Title").isValid())
      Put(section, prefix + ".Title", object->property("Title").toString());
    PutLists(section, prefix, object);
  }
  return section;
}

TSection MiscSection() {
  TSection section;
  for (int id = 0; id < MessageCount; ++id) {
    const auto message = static_cast<TMessageId>(id);
    section.emplace(MessageKey(message), BuiltInMessage(message));
  }
  section.emplace("MSG_GLMenuDefault", "Change Attributes");  // the first file-manager menu entry
  for (TItemListId list : {TItemListId::TimestampModes, TItemListId::RenameModes, TItemListId::DateFilters,
                           TItemListId::SizeFilters, TItemListId::SizeUnits}) {
    for (const TMessageItem& item : Messages().Items(list)) section.emplace(item.Key, item.Text);
  }
  return section;
}

std::string Render(const std::string& name, const TSection& section) {
  std::string text = "\n[" + name + "]\n";
  for (const auto& [key, value] : section) text += ";" + key + "=" + value + "\n";
  return text;
}

}  // namespace
}  // namespace fennrow

int main(int argc, char** argv) {
  using namespace fennrow;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir settings;  // the main window reads settings: never the user's
  TRegistryStore registry(FromQt(settings.filePath(QStringLiteral("registry.reg"))));
  TMN_Form form(registry);
  form.InitializeApplication({});
  TPRF_Form filter;
  TREP_Form report;
  TCFM_Form confirmation;
  TDLG_Form information;
  TRST_Form reset;
  const std::pair<QWidget*, const char*> windows[] = {{&form, "MN_Form"},         {&filter, "PRF_Form"},
                                                      {&report, "REP_Form"},      {&confirmation, "CFM_Form"},
                                                      {&information, "DLG_Form"}, {&reset, "RST_Form"}};
  std::string text = kHeader + Render("Misc", MiscSection());
  for (const auto& [window, name] : windows) text += Render(name, WindowSection(window, name));
  std::fputs(text.c_str(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
