/*
 * Applies CControlAdapter to wxButton, giving the text buttons a type of their own.
 */
#pragma once

#include <wx/button.h>

#include "ui/CControlAdapter.h"

class wxButtonEx : public CControlAdapter<wxButton> {};
