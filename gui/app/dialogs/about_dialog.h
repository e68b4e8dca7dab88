// The About dialog: the product's name, the engine's version text (as the main window fetched it
// at start-up; empty when it could not) and the maker's name, beside a picture. It has no
// buttons: the close box or Esc closes it. The maker's name is plain text, not a link: the
// language file must not decide what address a click opens.
#pragma once

#include "files/language_texts.h"

#include <QDialog>

#include <string>

class QLabel;

namespace zgui {

class AboutDialog final : public QDialog {
    Q_OBJECT

public:
    AboutDialog(const LanguageTexts& texts, const QString& product_version);

    QLabel* VersionLabel() const { return version_; }
    QLabel* CompanyLabel() const { return company_; }

private:
    QLabel* product_;
    QLabel* version_;
    QLabel* company_;
};

} // namespace zgui
