// A report list as the main window's logic sees it: rows of texts (column 0 the row's caption),
// each with the key of its record, a selection, and how each row is drawn. The Qt layer
// implements it over a list widget; core tests use a list in memory. A row is tied to its record
// by its key alone, never by the texts it shows (those follow the language and may repeat).
#pragma once

#include <string>
#include <vector>

namespace zgui {

// How a row is drawn on the lists' blue ground.
enum class RowStyle {
    Normal,    // white
    Countdown, // dark grey, bold: a device that reboots or takes firmware
    Disabled,  // dark grey, struck out: a COM mapping the user turned off
    Missing,   // dark grey: a COM mapping whose COM port does not exist (yet)
    Unwatched, // dark grey, bold: a monitored port while monitoring is off or its box unchecked
    Lost,      // yellow, italic: a monitored port whose box does not answer
};

// The record a row stands for: a device's MAC (port 0); a COM mapping's or a monitored port's box
// address and box port; a box's serial port in its settings dialog: its number (no id).
struct RowKey {
    std::string id;
    int port = 0;

    bool operator==(const RowKey&) const = default;
};

class IRowList {
public:
    virtual ~IRowList() = default;
    virtual int RowCount() const = 0;
    virtual void Clear() = 0;
    // Appends the row of the record `key`; `cells` holds the caption and then one text per
    // further column.
    virtual void AddRow(const RowKey& key, const std::vector<std::string>& cells) = 0;
    virtual RowKey Key(int row) const = 0;
    virtual std::string Text(int row, int column) const = 0;
    virtual void SetText(int row, int column, const std::string& text) = 0;
    virtual bool IsSelected(int row) const = 0;
    virtual void SetSelected(int row, bool selected) = 0;
    virtual void SetRowStyle(int row, RowStyle style) = 0;
    // The row's check box; only the port-monitor list has them (the others read unchecked).
    virtual bool IsChecked(int row) const
    {
        (void)row;
        return false;
    }
    virtual void SetChecked(int row, bool checked)
    {
        (void)row;
        (void)checked;
    }
    // Draws the rows again after their texts changed.
    virtual void Repaint() = 0;
};

// Whether some row is selected.
inline bool AnyRowSelected(const IRowList& rows)
{
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsSelected(row))
            return true;
    return false;
}

} // namespace zgui
