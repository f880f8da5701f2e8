/*
 * Combines wxStaticLine with the shared CControlAdapter layer, declaring no members here.
 */
#pragma once

#include <wx/statline.h>

#include "ui/CControlAdapter.h"

class wxStaticLineEx : public CControlAdapter<wxStaticLine> {};
