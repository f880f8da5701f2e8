#pragma once

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/object.h>
#include <wx/statbmp.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "tests/support/CRealInput.h"
#include "tests/support/CUiScript.h"
#include "text/CMyString.h"
#include "ui/CGfxRes.h"
#include "ui/sample.h"

// Shared bits of the dialog tests.
namespace dialogtest {

inline const char* const kLanguageNames[3] = {"pl", "en", "de"};

// Sets the process-wide language for one test and puts it back afterwards.
class LanguageScope {
public:
    explicit LanguageScope(int language) : m_saved(CMyString::m_iType) { CMyString::m_iType = language; }
    ~LanguageScope() { CMyString::m_iType = m_saved; }

private:
    int m_saved;
};

inline wxString Utf8(const std::string& text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

// The catalogue text base + language, as a wxString.
inline wxString CatalogueText(int base)
{
    CMyString text;
    text.LoadString(base);
    return Utf8(text.m_str);
}

// The message box shown now, or null.
inline sample* ShownBox()
{
    return static_cast<sample*>(CUiScript::ShownDialog(CLASSINFO(sample)));
}

// The two bitmaps hold the same pixels, alpha included.
inline bool SamePixels(const wxBitmap& shown, const wxBitmap& expected)
{
    const wxImage a = shown.ConvertToImage();
    const wxImage b = expected.ConvertToImage();
    const size_t pixels = size_t(b.GetWidth()) * b.GetHeight();
    return a.GetSize() == b.GetSize() && a.HasAlpha() && b.HasAlpha() &&
           std::equal(a.GetData(), a.GetData() + 3 * pixels, b.GetData()) &&
           std::equal(a.GetAlpha(), a.GetAlpha() + pixels, b.GetAlpha());
}

// The message box shows the picture `expected` (one of CGfxRes's).
inline bool BoxShows(const sample& box, const wxBitmap& expected)
{
    return SamePixels(box.GetPicture()->GetBitmap(), expected);
}

// Steps: wait until a message box is on screen.
inline CUiScript& WaitForBox(CUiScript& script)
{
    return script.WaitUntil([] { return ShownBox() && ShownBox()->IsShownOnScreen(); }, "message box");
}

// Steps: click the box's OK, wait until it has gone.
inline CUiScript& PressBoxOk(CUiScript& script, CRealInput& input)
{
    return script.Then([&input] { input.ClickCentre(*ShownBox()->FindWindow(sample::ID_OK)); })
        .WaitUntil([] { return ShownBox() == nullptr; }, "box closed");
}

// Steps: click into a field and type, then wait until the field holds the text.
inline void TypeInto(CUiScript& script, CRealInput& input, wxTextCtrl& field, const std::string& text)
{
    script.Then([&input, &field] { input.ClickCentre(field); });
    if (!text.empty())
        script.Then([&input, text] { input.Type(text); });
    script.WaitUntil([&field, text] { return field.GetValue() == Utf8(text); }, "typed " + text);
}

// The dialog class can be made by its name (wxCreateDynamicObject).
template <typename Dialog>
void ExpectCreatableByClassName(const char* className)
{
    wxObject* object = wxCreateDynamicObject(className);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<Dialog*>(object), nullptr);
    delete object;
}

}  // namespace dialogtest
