#pragma once
// The files a photo rewrite in place leaves when it is cut short, written as the program writes
// them, for the tests of the repair. The record is the program's own format: a later version must
// still read what this one wrote.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/UTestSupport.h"

namespace fennrow::test {

struct TRewriteLeftovers {
  std::string Intent, Old, New;  // names in the folder
};

inline std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The backup (`oldBytes`), the new contents and a complete record for the photo `photo` in
// `folder`; the photo must exist (its identity and times go into the record). `recordText`
// replaces the record's text when given.
inline TRewriteLeftovers WriteRewriteLeftovers(const std::string& folder, const std::string& photo,
                                               const std::string& oldBytes, const std::string& newBytes,
                                               const std::string* recordText = nullptr) {
  TRewriteLeftovers names{"." + photo + ".fw-intent.tmp", "." + photo + ".fw-backup00.tmp",
                          "." + photo + ".fw-newfile0.tmp"};
  struct stat st {};
  if (::lstat((folder + "/" + photo).c_str(), &st) != 0) throw std::runtime_error("no photo " + photo);
  WriteFile(folder + "/" + names.Old, oldBytes);
  WriteFile(folder + "/" + names.New, newBytes);
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "identity %llu %llu\nsizes %zu %zu\ntimes %lld %ld %lld %ld\n",
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                oldBytes.size(), newBytes.size(), static_cast<long long>(st.st_atim.tv_sec),
                st.st_atim.tv_nsec, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  const std::string record = "fennrow photo rewrite 1\nphoto " + HexOf(photo) + "\nold " + HexOf(names.Old) +
                             "\nnew " + HexOf(names.New) + "\n" + numbers + "end\n";
  WriteFile(folder + "/" + names.Intent, recordText ? *recordText : record);
  return names;
}

struct TPatchSpanText {
  uint64_t Offset;
  std::string Old, New;
};

// The record a patch in place of the photo `photo` in `folder` keeps while it writes `spans`; the
// photo must exist (its identity, size and times go into the record). Its name is returned.
inline std::string WritePatchRecord(const std::string& folder, const std::string& photo,
                                    const std::vector<TPatchSpanText>& spans) {
  struct stat st {};
  if (::lstat((folder + "/" + photo).c_str(), &st) != 0) throw std::runtime_error("no photo " + photo);
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "identity %llu %llu\nsize %lld\ntimes %lld %ld %lld %ld\n",
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                static_cast<long long>(st.st_size), static_cast<long long>(st.st_atim.tv_sec),
                st.st_atim.tv_nsec, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  std::string record = "fennrow photo patch 1\nphoto " + HexOf(photo) + "\n" + numbers;
  for (const TPatchSpanText& span : spans) {
    record += "span " + std::to_string(span.Offset) + " " + HexOf(span.Old) + " " + HexOf(span.New) + "\n";
  }
  const std::string name = "." + photo + ".fw-intent.tmp";
  WriteFile(folder + "/" + name, record + "end\n");
  return name;
}

// The names in `folder` (and below) that hold ".fw-" and end in ".tmp": what a rewrite leaves.
inline std::vector<std::string> LeftoversIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".fw-") != std::string::npos && name.size() > 4 && name.ends_with(".tmp")) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

}  // namespace fennrow::test
