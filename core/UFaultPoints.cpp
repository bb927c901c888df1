/*
 * Makes a chosen pass of a named point fail, or run an action instead. TScopedFaultPoint writes
 * the action and the countdown into process-wide arrays, and FaultPointFails lowers a count above
 * zero by one per pass. The point fires as the count leaves 1, then stays quiet until armed again.
 */
#include "core/UFaultPoints.h"

#include <array>
#include <atomic>
#include <utility>

namespace fennrow {

namespace {

constexpr auto kPoints = static_cast<size_t>(TFaultPoint::Count);

// Per point: passes left until the one that fails (0: unarmed).
std::array<std::atomic<int>, kPoints>& Countdowns() {
  static std::array<std::atomic<int>, kPoints> countdowns{};
  return countdowns;
}

std::atomic<int>& CountdownOf(TFaultPoint point) {
  return Countdowns()[static_cast<size_t>(point)];
}

// Set before the countdown is armed and cleared after it is disarmed.
std::function<void()>& ActionOf(TFaultPoint point) {
  static std::array<std::function<void()>, kPoints> actions;
  return actions[static_cast<size_t>(point)];
}

}  // namespace

bool FaultPointFails(TFaultPoint point) {
  std::atomic<int>& left = CountdownOf(point);
  int now = left.load(std::memory_order_acquire);
  while (now > 0) {
    if (!left.compare_exchange_weak(now, now - 1, std::memory_order_acquire)) continue;
    // Armed with n = 3, the passes find 3, 2 and 1, and only the third goes on.
    if (now != 1) return false;
    const std::function<void()>& action = ActionOf(point);
    if (!action) return true;
    action();
    return false;
  }
  return false;
}

TScopedFaultPoint::TScopedFaultPoint(TFaultPoint point, int n, std::function<void()> action) : m_Point(point) {
  ActionOf(point) = std::move(action);
  // The release pairs with the acquire in FaultPointFails: a pass that sees this count also sees
  // the action.
  CountdownOf(point).store(n > 0 ? n : 0, std::memory_order_release);
}

TScopedFaultPoint::~TScopedFaultPoint() {
  CountdownOf(m_Point).store(0, std::memory_order_release);
  ActionOf(m_Point) = nullptr;
}

}  // namespace fennrow
