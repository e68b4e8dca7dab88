// The about dialog, offscreen: the engine's version, labelled in the dialog's language, and no link.
#include "about_dialog.h"
#include "dialog_harness.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Opens the about dialog through the manager and compares its labels with the harness's language
// texts. The version goes in as "Ver:3.9.1" and comes back unchanged in English, while the Chinese
// dialog swaps the prefix and keeps the number.
TEST(AboutDialog, ShowsTheEngineVersionAndNoLink)
{
    Harness h;
    AboutDialog* about = h.manager.OpenAbout("English", "Ver:3.9.1");
    EXPECT_EQ(about->windowTitle().toStdString(), h.Text("ID_ABOUT_ZERN"));
    EXPECT_EQ(about->VersionLabel()->text(), "Ver:3.9.1");
    EXPECT_EQ(about->CompanyLabel()->text().toStdString(), h.Text("ID_COMPANY"));
    EXPECT_FALSE(about->CompanyLabel()->openExternalLinks());
    EXPECT_EQ(about->CompanyLabel()->textFormat() == Qt::RichText, false);
    // Built directly, without the manager, to give it an empty version: the label then stays empty
    // and shows no bare prefix.
    AboutDialog empty(LanguageTexts(h.texts, "English"), "");
    EXPECT_EQ(empty.VersionLabel()->text(), "") << "no product text from the engine";
}

TEST(AboutDialog, TheVersionIsLabelledInTheDialogsLanguage)
{
    Harness h;
    AboutDialog* about = h.manager.OpenAbout("ChineseS", "Ver:3.9.1");
    EXPECT_EQ(about->VersionLabel()->text(), QString::fromUtf8("版本：3.9.1"));
}
