// The "already running" notice: one small window with one line of text and an OK button.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

constexpr const char* BUSYNOTE_TITLE = "Information";
constexpr const char* BUSYNOTE_TEXT = "ZERN Rozov Rivided is already running!";

class BusyNoteWindow final : public QWidget {
public:
    BusyNoteWindow();

    QLabel* label() const { return label_; }
    QPushButton* button() const { return button_; }

private:
    QLabel* label_;
    QPushButton* button_;
};
