#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Engine events arrive as posted window messages, which need an event loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
