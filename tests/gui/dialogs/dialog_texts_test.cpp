// The texts of the dialogs: where a label's mnemonic goes, in English and in Chinese.
#include "dialog_texts.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

using namespace zgui;

TEST(DialogTexts, MnemonicsGoBeforeALetterOrAreAppended)
{
    // The cases fix the rules: a letter that starts a word wins over an earlier one inside a word
    // ("Search &Again"), case is ignored, an ampersand of the text is doubled, and a text without
    // the letter gets it in brackets, before a closing colon.
    struct Case {
        QString text;
        QChar letter;
        QString expected;
    } cases[] = {
        { "New IP address:", 'N', "&New IP address:" },
        { "Device password:", 'P', "Device &password:" },
        { "Use IPv6 addresses", '6', "Use IPv&6 addresses" },
        { "Search Again", 'a', "Search &Again" },
        { "R&D box", 'B', "R&&D &box" },
        { QString::fromUtf8("设备密码："), 'P', QString::fromUtf8("设备密码 (&P)：") },
        { QString::fromUtf8("全选"), 'A', QString::fromUtf8("全选 (&A)") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithMnemonic(c.text, c.letter), c.expected) << c.text.toStdString();
}
