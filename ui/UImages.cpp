#include "ui/UImages.h"

#include <QPainter>
#include <QPainterPath>

namespace fennrow {

namespace {

const QColor kInk(0x2b, 0x4a, 0x6f);
const QColor kPaper(0xf4, 0xf7, 0xfb);
const QColor kAccent(0xe0, 0x8a, 0x1e);

// Both pictures are drawn on a 48 × 48 canvas.
void PaintProgram(QPainter& p) {
  QPainterPath page;
  page.moveTo(8, 4);
  page.lineTo(30, 4);
  page.lineTo(40, 14);
  page.lineTo(40, 44);
  page.lineTo(8, 44);
  page.closeSubpath();
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kPaper);
  p.drawPath(page);
  p.drawLine(QPointF(30, 4), QPointF(30, 14));
  p.drawLine(QPointF(30, 14), QPointF(40, 14));
  p.setBrush(kAccent);
  p.setPen(QPen(kInk, 2.5));
  p.drawEllipse(QPointF(24, 29), 10, 10);
  p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(24, 29), QPointF(24, 22));
  p.drawLine(QPointF(24, 29), QPointF(29, 32));
}

void PaintFunnel(QPainter& p) {
  QPainterPath funnel;
  funnel.moveTo(4, 6);
  funnel.lineTo(44, 6);
  funnel.lineTo(28, 24);
  funnel.lineTo(28, 42);
  funnel.lineTo(20, 36);
  funnel.lineTo(20, 24);
  funnel.closeSubpath();
  p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAccent);
  p.drawPath(funnel);
}

}  // namespace

QPixmap PaintImage(TImage image, int logicalSize, qreal devicePixelRatio) {
  const int pixels = qMax(1, qRound(logicalSize * devicePixelRatio));
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels / 48.0, pixels / 48.0);
  if (image == TImage::Program) {
    PaintProgram(painter);
  } else {
    PaintFunnel(painter);
  }
  painter.end();
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon ImageIcon(TImage image) {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(PaintImage(image, size, 1.0));
  for (qreal ratio : {2.0, 3.0}) icon.addPixmap(PaintImage(image, 48, ratio));
  return icon;
}

}  // namespace fennrow
