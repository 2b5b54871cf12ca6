// The interface tests share one application object, made before any test
// runs (a display is needed: the tests run under Xvfb).
#include "pin_drivers.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    int result = RUN_ALL_TESTS();
    pin_gl_drivers();
    return result;
}
