#pragma once
// The process-wide pseudo-random generator (random date modes). Seeded from the system's secure
// source on first use and with the tick count at start-up; tests seed it, or replace the draws,
// to make runs repeatable.

#include <cstdint>
#include <functional>

namespace fennrow {

class TRandom {
 public:
  explicit TRandom(uint64_t seed = 0) { Seed(seed); }

  void Seed(uint64_t seed);
  // A uniform integer in 0 .. k - 1, without modulo bias; 0 when k is 0 or 1.
  [[nodiscard]] uint64_t Draw(uint64_t k);
  // 64 uniform bits.
  [[nodiscard]] uint64_t Next();

 private:
  uint64_t m_State[4];
};

// The generator the engine draws from. Its functions take a process-wide lock.
void RandomSeed(uint64_t seed);
[[nodiscard]] uint64_t RandomDraw(uint64_t k);

// For tests: while an instance lives, RandomDraw(k) returns hook(k) (clamped to k - 1).
class TScopedRandomHook {
 public:
  explicit TScopedRandomHook(std::function<uint64_t(uint64_t)> hook);
  ~TScopedRandomHook();
  TScopedRandomHook(const TScopedRandomHook&) = delete;
  TScopedRandomHook& operator=(const TScopedRandomHook&) = delete;

 private:
  std::function<uint64_t(uint64_t)> m_Previous;
};

}  // namespace fennrow
