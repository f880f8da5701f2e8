/*
 * Combines wxListCtrl with the shared CControlAdapter layer, declaring no members here.
 */
#pragma once

#include <wx/listctrl.h>

#include "ui/CControlAdapter.h"

class wxListCtrlEx : public CControlAdapter<wxListCtrl> {};
