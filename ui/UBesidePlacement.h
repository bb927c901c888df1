#pragma once
// Where the filter dialog and the report window open: 75 pixels to the right of the main window's
// left edge, or moved to its left when they would come too close to the work area's right edge.
// The top centres them on the main window, as dialogs open, inside the work area. Pure rectangles
// (outer window frames), so that every arrangement can be tried.

#include <QPoint>
#include <QRect>

class QWidget;

namespace fennrow {

inline constexpr int BesideOffset = 75;

// The filter dialog: the main window's left edge + 75, or that edge − 75 when the dialog's right
// edge would otherwise come closer than 75 pixels to the work area's right edge.
[[nodiscard]] QPoint PlaceFilterDialog(const QRect& mainWindow, const QSize& size, const QRect& workArea);
// The report window: the main window's left edge + 75, or its right edge − the window's width − 75
// when the window's right edge plus 75 would pass the work area's right edge.
[[nodiscard]] QPoint PlaceReportWindow(const QRect& mainWindow, const QSize& size, const QRect& workArea);

// The work area of the screen `window` is on; false where a program may not place its own windows
// (Wayland) or there is no screen.
[[nodiscard]] bool PlacementWorkArea(const QWidget* window, QRect& workArea);

}  // namespace fennrow
