/*
 * Combines wxStaticBox with the shared CControlAdapter layer, declaring no members here.
 */
#pragma once

#include <wx/statbox.h>

#include "ui/CControlAdapter.h"

class wxStaticBoxEx : public CControlAdapter<wxStaticBox> {};
