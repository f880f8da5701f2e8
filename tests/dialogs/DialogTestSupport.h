#pragma once

#include <string>

#include <wx/string.h>
#include <wx/window.h>

#include "text/CMyString.h"

// Shared bits of the dialog tests of this folder.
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

}  // namespace dialogtest
