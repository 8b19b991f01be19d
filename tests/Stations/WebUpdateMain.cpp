#include <QCoreApplication>
#include <gtest/gtest.h>

// The web client's notices travel as window messages, which need the application's loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
