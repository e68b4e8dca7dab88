// One log of the main window (see log_book.h).
#include "window/log_book.h"

namespace zgui {

// Keeps a log's rows, its caption and a pending clear, and writes the rows out as text. Clear
// works only after RequestClear, and each request serves one clear.
LogBook::LogBook(std::string prefix, std::string first_caption)
    : prefix_(std::move(prefix)), caption_(std::move(first_caption))
{}

const LogRow& LogBook::Add(std::string time, std::string text)
{
    // The number is taken before the row goes in, hence the 1 added. The reference returned holds
    // only until the next Add or Clear.
    rows_.push_back({ std::to_string(rows_.size() + 1), std::move(time), std::move(text) });
    caption_ = prefix_ + std::to_string(rows_.size());
    return rows_.back();
}

bool LogBook::Clear()
{
    if (!clear_pending_)
        return false;
    clear_pending_ = false;
    rows_.clear();
    caption_ = prefix_ + "0";
    return true;
}

std::string LogCaption(const std::string& name, const LogBook& log)
{
    return name + " - " + std::to_string(log.Rows().size());
}

std::string FormatLogFile(const LogBook& log)
{
    std::string content;
    for (const LogRow& row : log.Rows())
        content += row.number + "\t" + row.time + " " + row.text + "\n";
    return content;
}

} // namespace zgui
