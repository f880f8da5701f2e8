/*
 * Combines wxComboBox with the shared CControlAdapter layer, declaring no members here.
 */
#pragma once

#include <wx/combobox.h>

#include "ui/CControlAdapter.h"

class wxComboBoxEx : public CControlAdapter<wxComboBox> {};
