#pragma once

#include "keys/MessageKind.h"

class wxWindow;

// The plug-in's message box: the text, the picture of its kind and one OK
// button. Text and caption are UTF-8 (catalogue texts); null shows as empty.
// The style is not used and the result is always 0: the box only informs.
int WxMessageBox(wxWindow* parent, const char* text, const char* caption, int style,
                 MessageKind kind = MessageKind::Error);
int WxMessageBox(const char* text, const char* caption, int style,
                 MessageKind kind = MessageKind::Error);

// Message `messageBase` of the catalogue in the current language, under the
// bank's application name (msg::common::kBankTitle), the title of every
// message box of the plug-in, so that a box says whose it is.
int WxMessageBox(wxWindow* parent, int messageBase, MessageKind kind = MessageKind::Error);
