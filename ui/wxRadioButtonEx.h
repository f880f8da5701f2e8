/*
 * Combines wxRadioButton with the shared CControlAdapter layer, declaring no members here.
 */
#pragma once

#include <wx/radiobut.h>

#include "ui/CControlAdapter.h"

class wxRadioButtonEx : public CControlAdapter<wxRadioButton> {};
