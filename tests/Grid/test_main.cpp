// The grid tests need one application object (colours and windows come from Qt).
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/ui/Resources.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Menus and strings come from the resources the build made.
  SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
