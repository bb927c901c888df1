// Runs saved fuzz inputs without the fuzzer: every file of the folders (or files) given.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/UFuzzTargets.h"

namespace {

int Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses round the first iterator keep this a variable; without them the line
  // would declare a function.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fennrow::fuzz::FENNROW_FUZZ_TARGET(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p)) {
        // Only files directly in the folder are replayed; its subfolders are not entered.
        if (e.is_regular_file()) count += Replay(e.path());
      }
    } else {
      count += Replay(p);
    }
  }
  std::cout << "Replayed " << count << " inputs\n";
  // A replay of nothing, such as an empty folder, exits with 1 so that it cannot pass for success.
  return count > 0 ? 0 : 1;
}
