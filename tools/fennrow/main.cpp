// fennrow: the window. Started by fennrow-shell with the hand-off switches, or on its own in
// portable/drop mode; `fennrow --drop PATH...` opens it with those paths as a drop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "app/UStartup.h"
#include "core/UPlatform.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"

namespace {

bool HasDisplay() {
  using fennrow::platform::GetEnv;
  return !GetEnv("QT_QPA_PLATFORM").empty() || !GetEnv("DISPLAY").empty() ||
         !GetEnv("WAYLAND_DISPLAY").empty();
}

QStringList AbsolutePaths(const std::vector<std::string>& paths) {
  QStringList absolute;
  for (const std::string& path : paths)
    absolute << QDir::cleanPath(QFileInfo(fennrow::ToQt(path)).absoluteFilePath());
  return absolute;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fennrow;
  std::vector<std::string> params = CommandLineParams(argc, argv);
  std::vector<std::string> dropped;
  if (!params.empty() && params.front() == "--drop") {
    dropped.assign(params.begin() + 1, params.end());
    params.clear();
  }
  if (!HasDisplay()) {
    std::fputs(
        "fennrow: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); "
        "use fennrow-cli to run without one\n",
        stderr);
    return 1;
  }

  // Qt sees only the program name: every parameter is the hand-off's (Qt options come through
  // the environment, QT_QPA_PLATFORM and the like).
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  std::unique_ptr<QApplication> app;
  auto ensureApp = [&] {
    if (app) return;
    QApplication::setApplicationName(QStringLiteral("fennrow"));
    // Wayland matches the window to its desktop entry (and icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("fennrow"));
    app = std::make_unique<QApplication>(qtArgc, qtArgv);
  };

  TStartupHooks hooks;
  hooks.ShowError = [&](const std::string& text, const std::string& caption) {
    ensureApp();
    QMessageBox::critical(nullptr, ToQt(caption), ToQt(text));
  };
  hooks.RunApplication = [&](const std::string& payload) {
    ensureApp();
    TMN_Form form;
    form.InitializeApplication(payload);
    form.show();
    if (!dropped.empty()) form.FormDropFiles(AbsolutePaths(dropped), false);
    return app->exec();
  };
  return RunStartup(params, hooks);
}
