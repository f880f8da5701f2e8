#include "ui/CControlText.h"

#include <cstring>

#include "text/CCodePageDecoder.h"

wxString CControlText::ToWx(const String& text, CodePage page)
{
    // Also for UTF-8: malformed bytes become U+FFFD instead of an empty label.
    const String utf8 = CCodePageDecoder::ToUtf8(text, page);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

wxString CControlText::ToWx(const char* text, CodePage page)
{
    if (text == nullptr)
        return wxString();
    return ToWx(String(text, std::strlen(text)), page);
}

String CControlText::FromWx(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return String(utf8.data(), utf8.length());
}
