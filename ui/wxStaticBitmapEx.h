/*
 * Combines wxStaticBitmap with the shared CControlAdapter layer, declaring no members here.
 */
#pragma once

#include <wx/statbmp.h>

#include "ui/CControlAdapter.h"

class wxStaticBitmapEx : public CControlAdapter<wxStaticBitmap> {};
