#pragma once
// Where the main window opens: the payload's position, else the stored one, else centred; then
// moved fully onto the work area of the screen nearest to it, 15 pixels in from an edge it crossed.
// Pure rectangles, so that any arrangement of screens can be tried.

#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

namespace fennrow {

struct TScreenArea {
  QRect Geometry;  // the whole screen
  QRect WorkArea;  // without panels and docks
};

inline constexpr int NoPosition = -99999;
inline constexpr int EdgeMargin = 15;

// "top,left": both integers, else both NoPosition.
void ParseWindowPosition(const QString& stored, int& top, int& left);
// The stored form, "top,left".
[[nodiscard]] QString FormatWindowPosition(int top, int left);

// The screen a rectangle lies most on, or the nearest when it lies on none; -1 without screens.
[[nodiscard]] int NearestScreen(const QRect& window, const std::vector<TScreenArea>& screens);
// The window's top-left corner inside `workArea`.
[[nodiscard]] QPoint FitIntoWorkArea(const QRect& window, const QRect& workArea);

// The whole placement. `size` is the window's outer size; the first screen is the primary one,
// whose work area a centred window uses.
[[nodiscard]] QPoint PlaceMainWindow(const QSize& size, const QString& storedPosition, int payloadX,
                                     int payloadY, const std::vector<TScreenArea>& screens);

}  // namespace fennrow
