#include "core/URandom.h"

#include <mutex>

#include "core/UPlatform.h"

namespace fennrow {

namespace {

uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

std::mutex& GlobalLock() {
  static std::mutex lock;
  return lock;
}

uint64_t SystemSeed() {
  uint64_t seed = 0;
  if (platform::RandomBytes(&seed, sizeof seed)) return seed;
  const TFileTime now = platform::NowUtc();
  return (static_cast<uint64_t>(now.Seconds) * 1'000'000'007ULL) ^ now.Nanoseconds ^
         (static_cast<uint64_t>(platform::ProcessId()) << 32);
}

// Seeded from the system on first use, so that runs differ even before start-up seeds it.
TRandom& Global() {
  static TRandom generator(SystemSeed());
  return generator;
}

std::function<uint64_t(uint64_t)>& Hook() {
  static std::function<uint64_t(uint64_t)> hook;
  return hook;
}

}  // namespace

void TRandom::Seed(uint64_t seed) {
  // xoshiro256** must not start from an all-zero state; SplitMix64 never yields four zeros.
  for (uint64_t& s : m_State) s = SplitMix64(seed);
}

uint64_t TRandom::Next() {
  const uint64_t result = Rotl(m_State[1] * 5, 7) * 9;
  const uint64_t t = m_State[1] << 17;
  m_State[2] ^= m_State[0];
  m_State[3] ^= m_State[1];
  m_State[1] ^= m_State[2];
  m_State[0] ^= m_State[3];
  m_State[2] ^= t;
  m_State[3] = Rotl(m_State[3], 45);
  return result;
}

uint64_t TRandom::Draw(uint64_t k) {
  if (k <= 1) return 0;
  // Lemire's multiply-and-reject: exact uniformity for any k.
  unsigned __int128 m = static_cast<unsigned __int128>(Next()) * k;
  uint64_t low = static_cast<uint64_t>(m);
  if (low < k) {
    const uint64_t threshold = (0 - k) % k;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(Next()) * k;
      low = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

void RandomSeed(uint64_t seed) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  Global().Seed(seed);
}

uint64_t RandomDraw(uint64_t k) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  if (Hook()) {
    if (k <= 1) return 0;
    const uint64_t v = Hook()(k);
    return v < k ? v : k - 1;
  }
  return Global().Draw(k);
}

TScopedRandomHook::TScopedRandomHook(std::function<uint64_t(uint64_t)> hook) {
  std::lock_guard<std::mutex> guard(GlobalLock());
  m_Previous = std::move(Hook());
  Hook() = std::move(hook);
}

TScopedRandomHook::~TScopedRandomHook() {
  std::lock_guard<std::mutex> guard(GlobalLock());
  Hook() = std::move(m_Previous);
}

}  // namespace fennrow
