#pragma once

#include <vector>

#include <wx/font.h>
#include <wx/listctrl.h>

#include "ui/CControlAdapter.h"

// The signing window's order table: a report list that keeps the rows
// itself and hands the toolkit only those it draws (a virtual list), so
// that a long order costs its rows' texts once and no list item each.
// Every row has the table's row font; a record's rows share a ground.
class COrderTable : public CControlAdapter<wxListCtrl> {
public:
    // Creates the list, report style and virtual.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    void SetRowFont(const wxFont& font);
    void AddRow(const wxString& name, const wxString& value, bool shaded);
    // Hands the rows added so far to the list.
    void ShowRows();

protected:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

private:
    struct Row {
        wxString name;
        wxString value;
        bool shaded;
    };

    std::vector<Row> m_rows;
    // The list reads them through a pointer, so they are the table's own.
    mutable wxItemAttr m_plain;
    mutable wxItemAttr m_shaded;
};
