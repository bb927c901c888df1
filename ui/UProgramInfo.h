#pragma once
// What the About page and the log say about the program, and where its user guide lies.

#include <string>

namespace fennrow {

[[nodiscard]] std::string ProgramTitle();  // "Fennrow 11.51"
[[nodiscard]] std::string BuildNumber();   // "2026.11.14.0"
[[nodiscard]] std::string AuthorLine();
[[nodiscard]] std::string LocationLine();
// The project's home, shown without its scheme; "https://" is put in front to open it.
[[nodiscard]] std::string HomeHost();

// The user guide: "guide/fennrow-guide.html" beside the program (the build tree), else the
// installed copy in ../share/doc/fennrow/; empty when neither exists.
[[nodiscard]] std::string UserGuidePath();

}  // namespace fennrow
