#include "ui/UPlacement.h"

#include <QStringList>
#include <climits>

#include "ui/UQtSupport.h"

namespace fennrow {

namespace {

// One axis of FitIntoWorkArea: the start of a span of `length` inside [areaStart, areaStart + areaLength).
int FitSpan(int start, int length, int areaStart, int areaLength) {
  if (length >= areaLength) return areaStart;
  if (start < areaStart) start = areaStart + EdgeMargin;
  if (start + length > areaStart + areaLength) {
    start = areaStart + areaLength - length - EdgeMargin;
    if (start < areaStart) start = areaStart;
  }
  return start;
}

// Squared distance between two rectangles (0 when they touch or overlap).
qint64 Distance2(const QRect& a, const QRect& b) {
  const qint64 dx = qMax<qint64>(0, qMax<qint64>(qint64(b.left()) - a.right(), qint64(a.left()) - b.right()));
  const qint64 dy = qMax<qint64>(0, qMax<qint64>(qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()));
  return dx * dx + dy * dy;
}

}  // namespace

void ParseWindowPosition(const QString& stored, int& top, int& left) {
  top = left = NoPosition;
  const QStringList fields = stored.split(QLatin1Char(','));
  if (fields.size() != 2) return;
  int32_t first = 0, second = 0;
  if (!ParseWholeNumber(fields[0], first) || !ParseWholeNumber(fields[1], second)) return;
  top = first;
  left = second;
}

QString FormatWindowPosition(int top, int left) {
  return QStringLiteral("%1,%2").arg(top).arg(left);
}

int NearestScreen(const QRect& window, const std::vector<TScreenArea>& screens) {
  int best = -1;
  qint64 bestArea = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    const QRect overlap = window.intersected(screens[i].Geometry);
    const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  qint64 bestDistance = LLONG_MAX;
  for (size_t i = 0; i < screens.size(); ++i) {
    const qint64 distance = Distance2(window, screens[i].Geometry);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

QPoint FitIntoWorkArea(const QRect& window, const QRect& workArea) {
  return {FitSpan(window.left(), window.width(), workArea.left(), workArea.width()),
          FitSpan(window.top(), window.height(), workArea.top(), workArea.height())};
}

QPoint PlaceMainWindow(const QSize& size, const QString& storedPosition, int payloadX, int payloadY,
                       const std::vector<TScreenArea>& screens) {
  if (screens.empty()) return {0, 0};
  int top = 0, left = 0;
  ParseWindowPosition(storedPosition, top, left);
  QPoint corner(left, top);
  if (payloadX != NoPosition && payloadY != NoPosition) {
    corner = QPoint(payloadX, payloadY);
  } else if (top == NoPosition || left == NoPosition) {
    const QRect& area = screens.front().WorkArea;
    corner = QPoint(area.left() + (area.width() - size.width()) / 2,
                    area.top() + (area.height() - size.height()) / 2);
  }
  const QRect window(corner, size);
  const int screen = NearestScreen(window, screens);
  return FitIntoWorkArea(window, screens[screen].WorkArea);
}

}  // namespace fennrow
