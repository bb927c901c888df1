#pragma once
// Errors of the image-metadata units, and the printf-style helper for their texts.

#include <string>

#include "core/UExceptions.h"

namespace fennrow {

class EExif : public EFennrow {
 public:
  using EFennrow::EFennrow;
  [[nodiscard]] const char* ClassName() const noexcept override { return "EExif"; }
};

class EExifReader : public EExif {
 public:
  using EExif::EExif;
  [[nodiscard]] const char* ClassName() const noexcept override { return "EExifReader"; }
};

class EExifWriter : public EExif {
 public:
  using EExif::EExif;
  [[nodiscard]] const char* ClassName() const noexcept override { return "EExifWriter"; }
};

// snprintf into a std::string; the metadata texts use %s, %d and %.4x placeholders.
[[nodiscard]] std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fennrow
