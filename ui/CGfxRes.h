#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

// The pictures built into the library, decoded once into shared bitmaps.
class CGfxRes {
public:
    static void Init();

    static wxBitmap Bitmap_ICODOWN;
    static wxBitmap Bitmap_ICOUP;
    static wxBitmap Bitmap_KEYBOARD3;
    static wxBitmap Bitmap_KEY_MANAGER;
    static wxBitmap Bitmap_LOGOFF;
    static wxBitmap Bitmap_MAC_ERROR_SMALL;
    static wxBitmap Bitmap_MAC_INFO_SMALL;
    static wxBitmap Bitmap_MAC_WARNING_SMALL;
};

extern bool bGfxResInitiated;
constexpr int kBitmapCount = 8;
extern const char* const BITMAPS_NAMES[kBitmapCount];
extern wxBitmap* const BITMAPS[kBitmapCount];

// Decodes one embedded PNG; a picture that does not decode ends the process.
wxBitmap GetInlineRes(const char* name, const unsigned char* data, unsigned long length);

// The built-in picture for a file-like name ("keyboard3.png", any path, any
// extension, any case). An unknown name ends the process. Copy the result.
const wxBitmap& wxGFXRES(wxString name, int type);
