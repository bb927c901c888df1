// Files and folders dropped on the main window (portable/drop mode).
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "app/UShellPayload.h"
#include "core/UDebugLog.h"
#include "core/UPlatform.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"

namespace fennrow {

namespace {

// A new selection may arrive only while no run is in progress.
bool RunInProgress(TRunState state) {
  return state != TRunState::Idle && state != TRunState::Finished && state != TRunState::FinishedCancelled;
}

bool AcceptsDrop(const QMimeData* data, bool portable, TRunState state) {
  return portable && data && data->hasUrls() && !RunInProgress(state);
}

}  // namespace

std::vector<std::string> TMN_Form::LocalPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) {
      LogWarning("Dropped item is not a local file or folder: " + FromQt(url.toDisplayString()),
                 "FormDropFiles");
      continue;
    }
    std::string path = FromQt(url.toLocalFile());
    while (path.size() > 1 && path.back() == platform::PathDelimiter) path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

void TMN_Form::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsDrop(event->mimeData(), m_Context->PortableMode, m_Context->RunState)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TMN_Form::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsDrop(event->mimeData(), m_Context->PortableMode, m_Context->RunState)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TMN_Form::dropEvent(QDropEvent* event) {
  if (!m_Context->PortableMode || !event->mimeData()) {
    event->ignore();
    return;
  }
  QStringList names;
  for (const std::string& path : LocalPaths(event->mimeData())) names << ToQt(path);
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  event->acceptProposedAction();
  // After the drag source has been told: the reading of the items and the drop menu must not
  // hold the other program's drag.
  QTimer::singleShot(0, this, [this, names, ctrl] { FormDropFiles(names, ctrl); });
}

void TMN_Form::FormDropFiles(const QStringList& names, bool ctrlHeld) {
  m_Dropped.clear();
  if (RunInProgress(m_Context->RunState)) {
    LogWarning("File drop rejected while processing is active", "FormDropFiles");
    return;
  }
  m_Dropped = names;
  if (!ctrlHeld) {
    ProcessDroppedItems(0);
    return;
  }
  const TAppContext& c = *m_Context;
  const bool idle = IsIdle();
  QAction* current = MN_DragDropContext->findChild<QAction*>(QStringLiteral("MN_DragDropContextCurrent"));
  QAction* saved = MN_DragDropContext->findChild<QAction*>(QStringLiteral("MN_DragDropContextSaved"));
  current->setEnabled(c.Global.ShowContextCurrent && idle && m_Dropped.size() >= 2);
  saved->setEnabled(c.Global.ShowContextSaved && idle);
  if (!current->isEnabled() && !saved->isEnabled()) {
    m_Dropped.clear();
    return;
  }
  const QPoint at = QCursor::pos();
  QAction* chosen = ExecMenu ? ExecMenu(MN_DragDropContext, at) : MN_DragDropContext->exec(at);
  if (chosen == current) {
    ProcessDroppedItems(1);
  } else if (chosen == saved) {
    ProcessDroppedItems(2);
  }
}

void TMN_Form::ProcessDroppedItems(int contextId) {
  const char* ctx = "ProcessDroppedItems";
  if (!m_Context || RunInProgress(m_Context->RunState)) {
    LogWarning("Dropped items ignored while processing is active", ctx);
    m_Dropped.clear();
    return;
  }
  TAppContext& c = *m_Context;
  LogInfo("Processing dropped items: count=" + std::to_string(m_Dropped.size()) +
              ", context id=" + std::to_string(contextId),
          ctx);
  QElapsedTimer took;
  took.start();
  RefreshStartTime();
  c.ResetSelectionInfo();
  std::vector<std::string> paths;
  for (const QString& name : m_Dropped) paths.push_back(FromQt(name));
  // The shell's form; a path holding "|" is carried escaped.
  const std::string payload = BuildShellPayload(x(), y(), contextId, paths);
  c.ShellProcessItems(payload);
  CaptureProfile();
  if (contextId != 0) c.PendingChanges = true;
  m_Updating = true;
  LoadFormFromProfile(true);
  m_Updating = false;
  UpdateControls();
  if (qEnvironmentVariableIsSet("FENNROW_PROBE")) {
    std::fprintf(stderr, "fennrow-probe: drop %lld items in %lld ms\n",
                 static_cast<long long>(m_Dropped.size()), static_cast<long long>(took.elapsed()));
    std::fflush(stderr);
  }
}

}  // namespace fennrow
