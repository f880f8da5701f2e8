#pragma once
// Shared bits of the signing dialog tests.

#include <string>

#include <gtest/gtest.h>
#include <wx/window.h>

#include "text/CConvert.h"

namespace signdlgtest {

// Hex of bytes as the plug-in's own conversion writes it for the dialog.
inline std::string Hex(const std::string& bytes)
{
    CConvert::Text text;
    CConvert::Bin2Hex(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()), text);
    return text.get();
}

// The dialog's control of that id; a missing one fails the test.
template <typename T>
T& Control(wxWindow& dialog, int id)
{
    T* control = wxDynamicCast(dialog.FindWindow(id), T);
    EXPECT_NE(control, nullptr) << "control " << id;
    return *control;
}

}  // namespace signdlgtest
