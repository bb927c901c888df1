#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  // Tests that need a particular locale set it themselves; start from the user's environment.
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
