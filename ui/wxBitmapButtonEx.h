/*
 * Applies CControlAdapter to wxBitmapButton, giving the picture buttons a type of their own.
 */
#pragma once

#include <wx/bmpbuttn.h>

#include "ui/CControlAdapter.h"

class wxBitmapButtonEx : public CControlAdapter<wxBitmapButton> {};
