#include "ui/CControlText.h"

#include <cstring>

#include <openssl/crypto.h>
#include <wx/textctrl.h>

#include "text/CCodePageDecoder.h"

namespace {

// Overwrites a toolkit string that held a secret: its characters and the
// UTF-8 copy it caches whenever one is asked of it.
void Shred(wxString& text)
{
    static_assert(wxUSE_UNICODE_WCHAR, "the toolkit keeps a string's characters wide");
    const wxScopedCharBuffer utf8 = text.utf8_str();
    OPENSSL_cleanse(const_cast<char*>(utf8.data()), utf8.length());
    OPENSSL_cleanse(const_cast<wxStringCharType*>(text.wx_str()), text.length() * sizeof(wxStringCharType));
}

}  // namespace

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

CSecretString CControlText::GetSecret(const wxTextCtrl& control)
{
    wxString value = control.GetValue();
    CSecretString secret;
    {
        const wxScopedCharBuffer utf8 = value.utf8_str();
        secret.Assign(utf8.data(), utf8.length());
    }
    Shred(value);
    return secret;
}

void CControlText::SetSecret(wxTextCtrl& control, const CSecretString& secret)
{
    wxString shown = wxString::FromUTF8(secret.data(), secret.size());
    control.ChangeValue(shown);
    Shred(shown);
}
