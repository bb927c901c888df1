#include "ui/UEventPump.h"

#include <QCoreApplication>

namespace fennrow {

void TEventPump::Pump() {
  if (m_Since.elapsed() < IntervalMs) return;
  PumpNow();
}

void TEventPump::PumpNow() {
  if (BeforePump) BeforePump();
  QCoreApplication::processEvents();
  ++m_Pumps;
  m_Since.restart();
}

}  // namespace fennrow
