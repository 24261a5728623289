// The window tests need one QApplication for the whole run, on the offscreen platform unless
// the environment asks for another (the real-window check runs under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "gif/GIF.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    RegisterGifFormat();
    int code = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Oblakin"));
        code = RUN_ALL_TESTS();
    }
    UnregisterGifFormat();
    return code;
}
