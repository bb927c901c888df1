#pragma once
// Points inside the platform layer's crash-safe writes where a test makes one call fail, to see
// that what was begun is taken back. The file-system wrapper of the tests reaches everything
// above the platform layer; these are the steps below it. Unarmed, a point costs one atomic load.

#include <functional>

namespace fennrow {

enum class TFaultPoint {
  PatchRecordFlush,  // the flush of the record that a patch in place writes first
  PatchSpanWrite,    // the write of one changed span of that patch
  NameExchanged,     // a new file of a photo has just taken its name (a moment to act, never fails)
  Count
};

// True when this pass of `point` is to fail.
[[nodiscard]] bool FaultPointFails(TFaultPoint point);

// A pass of `point` where failing means nothing: only an action a test armed may run there.
inline void PassFaultPoint(TFaultPoint point) { (void)FaultPointFails(point); }

// While an instance lives, the n-th pass (1-based, counted from its creation) of `point` fails;
// or, given an `action`, runs it instead and goes on, for a test that must change the files at
// that very moment.
class TScopedFaultPoint {
 public:
  TScopedFaultPoint(TFaultPoint point, int n, std::function<void()> action = {});
  ~TScopedFaultPoint();
  TScopedFaultPoint(const TScopedFaultPoint&) = delete;
  TScopedFaultPoint& operator=(const TScopedFaultPoint&) = delete;

 private:
  TFaultPoint m_Point;
};

}  // namespace fennrow
