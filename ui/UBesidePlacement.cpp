#include "ui/UBesidePlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace fennrow {

namespace {

int RightEdge(const QRect& rect) {
  return rect.x() + rect.width();
}

int CentredTop(const QRect& mainWindow, int height, const QRect& workArea) {
  const int bottom = workArea.y() + workArea.height();
  int top = mainWindow.y() + (mainWindow.height() - height) / 2;
  if (top + height > bottom) top = bottom - height;
  return top < workArea.y() ? workArea.y() : top;
}

}  // namespace

QPoint PlaceFilterDialog(const QRect& mainWindow, const QSize& size, const QRect& workArea) {
  int left = mainWindow.x() + BesideOffset;
  if (RightEdge(workArea) - (left + size.width()) < BesideOffset) left = mainWindow.x() - BesideOffset;
  return {left, CentredTop(mainWindow, size.height(), workArea)};
}

QPoint PlaceReportWindow(const QRect& mainWindow, const QSize& size, const QRect& workArea) {
  int left = mainWindow.x() + BesideOffset;
  if (left + size.width() + BesideOffset > RightEdge(workArea)) {
    left = RightEdge(mainWindow) - size.width() - BesideOffset;
  }
  return {left, CentredTop(mainWindow, size.height(), workArea)};
}

bool PlacementWorkArea(const QWidget* window, QRect& workArea) {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return false;
  workArea = screen->availableGeometry();
  return true;
}

}  // namespace fennrow
