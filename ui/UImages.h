#pragma once
// The window's pictures, drawn as vectors at the screen's pixel density (no bitmaps per scale).

#include <QIcon>
#include <QPixmap>

namespace fennrow {

enum class TImage {
  Program,      // the About page's picture and the window icon: a page with a clock
  FilterActive  // shown while item filters are active: a funnel
};

[[nodiscard]] QPixmap PaintImage(TImage image, int logicalSize, qreal devicePixelRatio);
// The picture at 1×, 2× and 3× and in the usual icon sizes.
[[nodiscard]] QIcon ImageIcon(TImage image);

}  // namespace fennrow
