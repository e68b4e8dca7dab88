// A log of the main window under its pages (the information log, the hidden monitor log): a list
// of numbered, time-stamped rows kept in a LogBook, whose count the caption of its tab carries.
#pragma once

#include "window/log_book.h"
#include "window/main_texts.h"

#include <QTreeWidget>

#include <string>
#include <vector>

namespace zgui {

class LogView : public QTreeWidget {
    Q_OBJECT

public:
    // `prefix` and `first_caption` as LogBook takes them.
    LogView(std::string prefix, std::string first_caption, QWidget* parent = nullptr);

    // A numbered, time-stamped row, made the current one and scrolled to.
    void Add(const std::string& text);
    // Rows in order, as one change of the list: inserted together, the last made the current one
    // and scrolled to, the caption changed once.
    void AddAll(const std::vector<std::string>& texts);
    const LogBook& Book() const { return book_; }
    // The caption of the log's tab: the book's own.
    virtual QString Caption() const;
    // Takes its part of the window's texts (the column titles); false for a text it does not show.
    virtual bool ShowText(MainText which, const QString& text);
    // Each column at least its width, and wide enough for its title.
    void FitColumns();

signals:
    // A row came or the log was cleared: the tab's caption changes.
    void CaptionChanged();

protected:
    LogBook book_;
};

} // namespace zgui
