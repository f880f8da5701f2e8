#pragma once

#include <wx/string.h>

#include "text/CSecretString.h"
#include "text/CodePage.h"
#include "text/String.h"

class wxTextCtrl;

// The one place where program text (bytes) becomes toolkit text and back.
//
// Code page policy for every adapter's SetWindowText and for anything a
// dialog hands to a control itself (list rows, titles, combo items):
//  - catalogue texts (CMyString, String::LoadString) are UTF-8: pass
//    CodePage::Utf8, the default;
//  - a text that the caller converted for display (CConvert::UTF82MACOS,
//    Win2MACOS: Mac Central European; Win2ISO: ISO-8859-2; the order and key
//    labels: Windows-1250) is passed with the code page it is now in.
// Bytes are decoded from that code page, so Polish and German letters show
// right whichever road a text took.
//
// Text read back from a control (GetWindowText, typed PINs) is UTF-8.
//
// PINs and passwords go into and out of an entry only through GetSecret and
// SetSecret: the toolkit strings they pass through are ours and overwritten
// before they are freed. The label is left alone, so the control keeps no
// copy of the text besides its value.
class CControlText {
public:
    static wxString ToWx(const String& text, CodePage page = CodePage::Utf8);
    static wxString ToWx(const char* text, CodePage page = CodePage::Utf8);
    static String FromWx(const wxString& text);

    static CSecretString GetSecret(const wxTextCtrl& control);
    static void SetSecret(wxTextCtrl& control, const CSecretString& secret);
};
