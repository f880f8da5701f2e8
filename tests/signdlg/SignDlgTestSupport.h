#pragma once
// Shared bits of the signing dialog tests.

#include <string>
#include <type_traits>

#include <gtest/gtest.h>
#include <wx/frame.h>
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

// A hidden control of type T that answers in place of a missing one.
template <typename T>
T& StandIn()
{
    static wxFrame* const home = new wxFrame(nullptr, wxID_ANY, "stand-in");
    static T* const control = [] {
        if constexpr (std::is_constructible_v<T, wxWindow*, wxWindowID, const wxString&>)
            return new T(home, wxID_ANY, wxString());
        else
            return new T(home, wxID_ANY);
    }();
    return *control;
}

// The dialog's control of that id. A missing one (or one of another type)
// fails the test, and the steps go on with a hidden stand-in: they run in
// the dialog's modal loop, which neither a crash nor an exception may leave,
// so the script ends the dialog by its own timeout.
template <typename T>
T& Control(wxWindow& dialog, int id)
{
    T* const control = wxDynamicCast(dialog.FindWindow(id), T);
    if (control != nullptr)
        return *control;
    ADD_FAILURE() << "no control " << id << " of that type";
    return StandIn<T>();
}

}  // namespace signdlgtest
