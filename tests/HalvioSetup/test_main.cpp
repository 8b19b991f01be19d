// The installer's tests run with a Qt application (windows offscreen) and its resources.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ui/Resources.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  if (const char* bin = std::getenv("HALVIO_BIN_DIR")) SetResourceFolder(std::string(bin) + "/SetupResources");
  return RUN_ALL_TESTS();
}
