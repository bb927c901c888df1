#include "core/UFaultPoints.h"

#include <array>
#include <atomic>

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

}  // namespace

bool FaultPointFails(TFaultPoint point) {
  std::atomic<int>& left = CountdownOf(point);
  int now = left.load(std::memory_order_relaxed);
  while (now > 0) {
    if (left.compare_exchange_weak(now, now - 1, std::memory_order_relaxed)) return now == 1;
  }
  return false;
}

TScopedFaultPoint::TScopedFaultPoint(TFaultPoint point, int n) : m_Point(point) {
  CountdownOf(point).store(n > 0 ? n : 0, std::memory_order_relaxed);
}

TScopedFaultPoint::~TScopedFaultPoint() {
  CountdownOf(m_Point).store(0, std::memory_order_relaxed);
}

}  // namespace fennrow
