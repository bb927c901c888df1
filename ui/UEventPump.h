#pragma once
// The one way the windows let pending events be handled while the engine works in the GUI thread.
// The engine asks after every item; handling events costs milliseconds once a list is showing, so
// they are handled at most every IntervalMs. Cancel, the detailed-logging box and the progress
// labels still react within that interval.

#include <QElapsedTimer>
#include <functional>

namespace fennrow {

class TEventPump {
 public:
  static constexpr qint64 IntervalMs = 20;

  TEventPump() { m_Since.start(); }

  // Handles pending events when IntervalMs have passed since they were last handled.
  void Pump();
  // Handles them now.
  void PumpNow();

  // Called before each handling (the windows bring their progress texts up to date there).
  std::function<void()> BeforePump;

  [[nodiscard]] int PumpCount() const { return m_Pumps; }

 private:
  QElapsedTimer m_Since;
  int m_Pumps = 0;
};

}  // namespace fennrow
