#include "support/UUiTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

namespace fennrow::test {

void PrepareUiTestEnvironment() {
  static TTempDir* folders = new TTempDir;  // lives as long as the program
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TEMP", "XDG_RUNTIME_DIR"}) {
    const std::string path = folders->Child(name);
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    setenv(name, path.c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

TFormFixture::TFormFixture() : m_Registry(m_Dir.Child("config/Fennrow/registry.reg")) {}

TFormFixture::~TFormFixture() {
  Discard();
}

void TFormFixture::Discard() {
  if (!m_Form) return;
  // Closed without FormClose: the test decides what is saved.
  m_Form->hide();
  m_Form.reset();
}

void TFormFixture::Store(const TProcessProfile& profile, const TGlobalSettings& global) {
  TSettingsStore store(m_Registry);
  QVERIFY(store.WriteProperties(profile));
  QVERIFY(store.WriteSettings(profile, global));
}

TMN_Form& TFormFixture::Start(const std::string& payload) {
  Discard();
  m_Form = std::make_unique<TMN_Form>(m_Registry);
  m_Form->SelectFolder = [](const QString&, const QString&) { return QString(); };
  m_Form->InitializeApplication(payload);
  return *m_Form;
}

std::string TFormFixture::Payload(int verb, const std::vector<std::string>& paths) {
  std::string payload = "-99999|-99999|" + std::to_string(verb);
  for (const std::string& path : paths) payload += "|" + path;
  return payload;
}

std::string TFormFixture::File(const std::string& relative, const std::string& contents) {
  const std::string path = m_Dir.Child(relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, contents);
  return path;
}

std::string TFormFixture::Folder(const std::string& relative) {
  const std::string path = m_Dir.Child(relative);
  std::filesystem::create_directories(path);
  return path;
}

void WhenModal(std::function<void(QWidget*)> act, int timeoutMs) {
  // Owned by the application, so that a timer still waiting when the test ends is freed with it.
  auto* timer = new QTimer(qApp);
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, elapsed, act, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
      return;
    }
    if (elapsed->elapsed() >= timeoutMs) {
      timer->stop();
      timer->deleteLater();
      qWarning("no modal dialog appeared");
    }
  });
  timer->start();
}

void ClickInModal(const QString& buttonName, int timeoutMs) {
  WhenModal(
      [buttonName](QWidget* modal) {
        auto* button = modal->findChild<QAbstractButton*>(buttonName);
        if (button) {
          button->click();
        } else {
          qWarning("no button %s", qPrintable(buttonName));
          modal->close();
        }
      },
      timeoutMs);
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
  const QString folder = qEnvironmentVariable("FENNROW_SCREENSHOT_DIR");
  if (folder.isEmpty()) return {};
  std::filesystem::create_directories(folder.toStdString());
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  return widget->grab().save(path) ? path : QString();
}

QString VisibleTexts(QWidget* widget) {
  QStringList texts;
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    if (label->isVisibleTo(widget) && !label->text().isEmpty()) texts << label->text();
  }
  return texts.join(QLatin1Char('\n'));
}

void CaptureModalText(QString* text, int timeoutMs) {
  WhenModal(
      [text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          *text = box->text();
          box->buttons().front()->click();
          return;
        }
        *text = VisibleTexts(modal);
        if (auto* ok = modal->findChild<QAbstractButton*>(QStringLiteral("MN_ButtonOK"))) {
          ok->click();
        } else {
          modal->close();
        }
      },
      timeoutMs);
}

}  // namespace fennrow::test
