#pragma once
// One shallow exception tree. Each class names itself for the debug log's error lines.

#include <stdexcept>
#include <string>

namespace fennrow {

class EFennrow : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  [[nodiscard]] virtual const char* ClassName() const noexcept { return "Exception"; }
};

// Raised where a caller breaks a documented precondition (a missing context, an index out of range).
class EArgument : public EFennrow {
public:
  using EFennrow::EFennrow;
  [[nodiscard]] const char* ClassName() const noexcept override { return "EArgumentException"; }
};

}  // namespace fennrow
