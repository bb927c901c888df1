#pragma once
// Helpers of the windows' Qt tests: a private settings store and temporary folders, the main
// window started from a payload, answers for modal dialogs, small files.

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/URegistry.h"
#include "settings/USettings.h"
#include "support/UTestSupport.h"
#include "ui/UMN_Form.h"

namespace fennrow::test {

// Private XDG_CONFIG_HOME, XDG_CACHE_HOME and TEMP folders for the whole program; call before the
// QApplication and anything that reads settings.
void PrepareUiTestEnvironment();

// One main window with its own settings file.
class TFormFixture {
 public:
  TFormFixture();
  ~TFormFixture();

  // Stores a profile and global settings as an earlier session would have left them.
  void Store(const TProcessProfile& profile, const TGlobalSettings& global = {});
  // Creates the window and initialises it with the payload (empty: portable/drop mode).
  TMN_Form& Start(const std::string& payload = {});
  // "X|Y|verb|path|…" without position.
  [[nodiscard]] static std::string Payload(int verb, const std::vector<std::string>& paths);

  [[nodiscard]] TMN_Form& Form() { return *m_Form; }
  [[nodiscard]] TRegistryStore& Registry() { return m_Registry; }
  [[nodiscard]] TTempDir& Dir() { return m_Dir; }
  // A file (with its folders) under the fixture's folder; returns its path.
  std::string File(const std::string& relative, const std::string& contents = "x");
  std::string Folder(const std::string& relative);
  // Throws the window away (its FormClose has not run); Start may follow again.
  void Discard();

 private:
  TTempDir m_Dir;
  TRegistryStore m_Registry;
  std::unique_ptr<TMN_Form> m_Form;
};

// Once a modal dialog is up, calls `act` with it (from the dialog's own event loop). Gives up
// after `timeoutMs`, closing whatever modal window is open, so that a test never hangs.
void WhenModal(std::function<void(QWidget*)> act, int timeoutMs = 5000);
// Presses the named button of the next modal dialog.
void ClickInModal(const QString& buttonName, int timeoutMs = 5000);
// The text the next modal dialog shows (a message box's or a label's), after closing it with OK.
void CaptureModalText(QString* text, int timeoutMs = 5000);

// Writes the widget's picture to $FENNROW_SCREENSHOT_DIR/<name>.png when that is set (a test
// artefact); returns the path, empty when not written.
QString SaveScreenshot(QWidget* widget, const QString& name);

// The label text of every visible QLabel of a widget, joined by "\n".
[[nodiscard]] QString VisibleTexts(QWidget* widget);

}  // namespace fennrow::test

#define FENNROW_UI_TEST_MAIN(TestClass)          \
  int main(int argc, char** argv) {              \
    ::fennrow::test::PrepareUiTestEnvironment(); \
    QApplication app(argc, argv);                \
    TestClass test;                              \
    return QTest::qExec(&test, argc, argv);      \
  }
