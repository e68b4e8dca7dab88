// One log of the main window (the information log, the monitor log): numbered, time-stamped rows
// kept in memory, the caption of its page, and the clear that waits for a save the user asked for.
#pragma once

#include <string>
#include <vector>

namespace zgui {

struct LogRow {
    std::string number; // from 1, in decimal
    std::string time;   // date and time the row was added
    std::string text;
};

class LogBook {
public:
    // `prefix` is followed by the row count in the caption; `first_caption` stands until the first
    // row is added or the log is cleared.
    LogBook(std::string prefix, std::string first_caption);

    const LogRow& Add(std::string time, std::string text);
    const std::vector<LogRow>& Rows() const { return rows_; }
    std::string Caption() const { return caption_; }

    // A clear was asked for: the next Clear empties the log (after the save, or at once).
    void RequestClear() { clear_pending_ = true; }
    // The save the clear waited for did not happen: the log stays, and no later save clears it.
    void CancelClear() { clear_pending_ = false; }
    // Empties the log when a clear is pending; false (nothing changes) otherwise.
    bool Clear();

private:
    std::string prefix_;
    std::string caption_;
    std::vector<LogRow> rows_;
    bool clear_pending_ = false;
};

// The caption of a log's tab in the current language: its name, " - " and its row count.
std::string LogCaption(const std::string& name, const LogBook& log);

// A saved log: one line per row in order, the number, a tab, the time, a blank, the text.
std::string FormatLogFile(const LogBook& log);

} // namespace zgui
