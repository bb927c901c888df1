#pragma once
// Storage for very many small records: an append-only string arena and an array of fixed-size
// blocks. Neither ever moves what it holds, so growth never needs the old and the new copy at once
// (a doubling vector of a million rows would briefly hold one and a half times its size).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace fennrow {

// A reference to a text in a TStringArena.
struct TStrRef {
  uint32_t Chunk = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

class TStringArena {
public:
  static constexpr size_t ChunkSize = size_t{1} << 20;

  [[nodiscard]] TStrRef Add(std::string_view text) {
    if (text.empty()) return {};
    if (m_Chunks.empty() || text.size() > ChunkSize - m_Used) {
      // Not zeroed: only what is added is ever read, and a run of a few items then touches a
      // page or two of the chunk instead of all of it.
      m_Chunks.push_back(std::make_unique_for_overwrite<char[]>(text.size() > ChunkSize ? text.size() : ChunkSize));
      m_Used = 0;
      m_Bytes += text.size() > ChunkSize ? text.size() : ChunkSize;
    }
    TStrRef ref{static_cast<uint32_t>(m_Chunks.size() - 1), static_cast<uint32_t>(m_Used),
                static_cast<uint32_t>(text.size())};
    std::memcpy(m_Chunks.back().get() + m_Used, text.data(), text.size());
    // A text longer than a chunk fills its own chunk; the next text starts a new one.
    m_Used = text.size() > ChunkSize ? ChunkSize : m_Used + text.size();
    return ref;
  }

  [[nodiscard]] std::string_view View(TStrRef ref) const {
    if (ref.Length == 0) return {};
    return {m_Chunks[ref.Chunk].get() + ref.Offset, ref.Length};
  }

  void Clear() {
    m_Chunks.clear();
    m_Used = 0;
    m_Bytes = 0;
  }

  [[nodiscard]] size_t MemoryBytes() const { return m_Bytes + m_Chunks.capacity() * sizeof(void*); }

private:
  std::vector<std::unique_ptr<char[]>> m_Chunks;
  size_t m_Used = 0;
  size_t m_Bytes = 0;
};

template <typename T>
class TBlockArray {
public:
  static constexpr size_t BlockShift = 12;
  static constexpr size_t BlockSize = size_t{1} << BlockShift;

  void PushBack(const T& value) {
    if ((m_Size & (BlockSize - 1)) == 0 && (m_Size >> BlockShift) == m_Blocks.size()) {
      m_Blocks.push_back(std::make_unique<T[]>(BlockSize));
    }
    m_Blocks[m_Size >> BlockShift][m_Size & (BlockSize - 1)] = value;
    ++m_Size;
  }

  [[nodiscard]] const T& operator[](size_t index) const {
    return m_Blocks[index >> BlockShift][index & (BlockSize - 1)];
  }
  [[nodiscard]] size_t Size() const { return m_Size; }

  void Clear() {
    m_Blocks.clear();
    m_Size = 0;
  }

  [[nodiscard]] size_t MemoryBytes() const {
    return m_Blocks.size() * BlockSize * sizeof(T) + m_Blocks.capacity() * sizeof(void*);
  }

private:
  std::vector<std::unique_ptr<T[]>> m_Blocks;
  size_t m_Size = 0;
};

}  // namespace fennrow
