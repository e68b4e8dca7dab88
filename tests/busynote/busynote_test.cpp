// The notice window, driven headless.
#include "busynote_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The program's QApplication, offscreen, made before the first test and gone after the last.
class OffscreenApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "busynote_test";
        static char* argv[] = { name, nullptr };
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const app = ::testing::AddGlobalTestEnvironment(new OffscreenApp);

// The sentence fits its label whole, and the label and the button lie inside the window.
void ExpectWholeSentence(const BusyNoteWindow& window)
{
    const QLabel* label = window.label();
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "the sentence is cut";
    EXPECT_GE(label->height(), label->fontMetrics().height());
    EXPECT_TRUE(window.rect().contains(label->geometry())) << "the label leaves the window";
    EXPECT_TRUE(window.rect().contains(window.button()->geometry())) << "the button leaves the window";
    EXPECT_GE(window.width(), 228);
    EXPECT_GE(window.height(), 93);
}

} // namespace

TEST(BusynoteWindow, ShowsTheNoticeAndClosesOnOk)
{
    BusyNoteWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Information");
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), "Information") << "the caption alone, nothing appended";
    EXPECT_EQ(window.label()->text(), "ZERN Rozov Rivided is already running!");
    EXPECT_EQ(window.button()->text(), "OK");
    EXPECT_TRUE(window.button()->hasFocus() || window.button()->isDefault());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.isVisible());
    ExpectWholeSentence(window);

    QTest::mouseClick(window.button(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

// The sentence stays whole in whatever font the desktop gives: large ones, and the Chinese
// desktop's font, whose Latin letters are wider than the form's.
TEST(BusynoteWindow, TheWindowFitsItsSentenceInAnyFont)
{
    const QFont original = QApplication::font();
    std::vector<QFont> fonts { QFont(original.family(), 8), QFont(original.family(), 14),
                               QFont(original.family(), 26) };
    for (const char* family : { "WenQuanYi Micro Hei", "Tahoma" })
        if (QFontDatabase::families().contains(QString::fromLatin1(family)))
            fonts.emplace_back(QString::fromLatin1(family), 11);
    for (const QFont& font : fonts) {
        SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(font.pointSize()) + " pt");
        QApplication::setFont(font);
        BusyNoteWindow window;
        window.show();
        ExpectWholeSentence(window);
    }
    QApplication::setFont(original);
}
