// The notice window, driven headless.
#include "busynote_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(BusynoteWindow, ShowsTheNoticeAndClosesOnOk)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "busynote_test";
    char* argv[] = { name, nullptr };
    QApplication app(argc, argv);

    BusyNoteWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Information");
    EXPECT_EQ(window.label()->text(), "ZERN Rozov Rivided is already running!");
    EXPECT_EQ(window.button()->text(), "OK");
    EXPECT_EQ(window.size(), QSize(228, 93));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.isVisible());

    QTest::mouseClick(window.button(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}
