/*
 * AddRow only stores rows; the list learns of them when ShowRows passes on their count, and then
 * asks for text and attributes by row index while drawing. Rows added later need another ShowRows.
 */
#include "ui/COrderTable.h"

namespace {

// The ground of every other record.
const wxColour kShadedRecord(236, 236, 236);

}  // namespace

bool COrderTable::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    m_shaded.SetBackgroundColour(kShadedRecord);
    return wxListCtrl::Create(parent, id, pos, size, wxLC_REPORT | wxLC_VIRTUAL);
}

void COrderTable::SetRowFont(const wxFont& font)
{
    m_plain.SetFont(font);
    m_shaded.SetFont(font);
}

void COrderTable::AddRow(const wxString& name, const wxString& value, bool shaded)
{
    m_rows.push_back(Row{name, value, shaded});
}

void COrderTable::ShowRows()
{
    SetItemCount(static_cast<long>(m_rows.size()));
}

wxString COrderTable::OnGetItemText(long item, long column) const
{
    // at() throws for an index outside the stored rows instead of reading past them.
    const Row& row = m_rows.at(static_cast<size_t>(item));
    return column == 0 ? row.name : row.value;
}

wxItemAttr* COrderTable::OnGetItemAttr(long item) const
{
    return m_rows.at(static_cast<size_t>(item)).shaded ? &m_shaded : &m_plain;
}
