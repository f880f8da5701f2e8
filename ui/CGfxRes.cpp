/*
 * Decodes the pictures compiled into the library into static bitmaps and hands them out by a
 * file-like name. The first call of wxGFXRES runs Init, which registers the image decoders, turns
 * each byte array into a bitmap through GetInlineRes and then sets a flag, so later calls go
 * straight to the name lookup. A bitmap read directly as a CGfxRes member stays empty until Init
 * has run. Callers get no error to handle, because a failure ends the process.
 */
#include "ui/CGfxRes.h"

#include <cstdio>
#include <cstdlib>

#include <wx/image.h>
#include <wx/mstream.h>

#include "ui/GfxResData.h"

wxBitmap CGfxRes::Bitmap_ICODOWN;
wxBitmap CGfxRes::Bitmap_ICOUP;
wxBitmap CGfxRes::Bitmap_KEYBOARD3;
wxBitmap CGfxRes::Bitmap_KEY_MANAGER;
wxBitmap CGfxRes::Bitmap_LOGOFF;
wxBitmap CGfxRes::Bitmap_MAC_ERROR_SMALL;
wxBitmap CGfxRes::Bitmap_MAC_INFO_SMALL;
wxBitmap CGfxRes::Bitmap_MAC_WARNING_SMALL;

bool bGfxResInitiated = false;

// Position i here belongs to position i in BITMAPS, so a new picture goes into both tables at the
// same index. A missing last entry would be a null pointer that the lookup then uses.
const char* const BITMAPS_NAMES[kBitmapCount] = {
    "icodown", "icoup", "keyboard3", "key_manager", "logoff", "mac_error_small",
    "mac_info_small", "mac_warning_small",
};

wxBitmap* const BITMAPS[kBitmapCount] = {
    &CGfxRes::Bitmap_ICODOWN,     &CGfxRes::Bitmap_ICOUP,  &CGfxRes::Bitmap_KEYBOARD3,
    &CGfxRes::Bitmap_KEY_MANAGER, &CGfxRes::Bitmap_LOGOFF, &CGfxRes::Bitmap_MAC_ERROR_SMALL,
    &CGfxRes::Bitmap_MAC_INFO_SMALL, &CGfxRes::Bitmap_MAC_WARNING_SMALL,
};

namespace {

// Both failures are faults in the built-in data, not in anything a user did.
[[noreturn]] void Fatal(const char* format, const char* name)
{
    std::fprintf(stderr, format, name);
    std::fputc('\n', stderr);
    std::exit(-1);
}

template <class Handler>
void AddHandlerIfMissing(wxBitmapType type)
{
    // wxImage takes ownership of an added handler and deletes it itself, so nothing here keeps the
    // pointer.
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(new Handler);
}

// The toolkit's full set of decoders. The application object has usually
// registered some already (the plug-in's registers four); adding those again
// only makes the toolkit complain about duplicates.
void AddMissingImageHandlers()
{
    AddHandlerIfMissing<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    AddHandlerIfMissing<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    AddHandlerIfMissing<wxTIFFHandler>(wxBITMAP_TYPE_TIFF);
    AddHandlerIfMissing<wxGIFHandler>(wxBITMAP_TYPE_GIF);
    AddHandlerIfMissing<wxPNMHandler>(wxBITMAP_TYPE_PNM);
    AddHandlerIfMissing<wxPCXHandler>(wxBITMAP_TYPE_PCX);
    AddHandlerIfMissing<wxIFFHandler>(wxBITMAP_TYPE_IFF);
    AddHandlerIfMissing<wxICOHandler>(wxBITMAP_TYPE_ICO);
    AddHandlerIfMissing<wxCURHandler>(wxBITMAP_TYPE_CUR);
    AddHandlerIfMissing<wxANIHandler>(wxBITMAP_TYPE_ANI);
    AddHandlerIfMissing<wxTGAHandler>(wxBITMAP_TYPE_TGA);
    AddHandlerIfMissing<wxXPMHandler>(wxBITMAP_TYPE_XPM);
}

}  // namespace

wxBitmap GetInlineRes(const char* name, const unsigned char* data, unsigned long length)
{
    wxMemoryInputStream stream(data, length);
    // The type is detected by asking the registered handlers, which is why Init adds them before
    // it decodes the first picture.
    wxImage image(stream, wxBITMAP_TYPE_ANY, -1);
    if (!image.IsOk())
        Fatal("CGfxRes resources %s", name);
    return wxBitmap(image, -1);
}

void CGfxRes::Init()
{
    if (bGfxResInitiated)
        return;
    AddMissingImageHandlers();
    Bitmap_ICODOWN = GetInlineRes("icodown", icodown_png, icodown_png_len);
    Bitmap_ICOUP = GetInlineRes("icoup", icoup_png, icoup_png_len);
    Bitmap_KEYBOARD3 = GetInlineRes("keyboard3", keyboard3_png, keyboard3_png_len);
    Bitmap_KEY_MANAGER = GetInlineRes("key_manager", key_manager_png, key_manager_png_len);
    Bitmap_LOGOFF = GetInlineRes("logoff", logoff_png, logoff_png_len);
    Bitmap_MAC_ERROR_SMALL =
        GetInlineRes("mac_error_small", mac_error_small_png, mac_error_small_png_len);
    Bitmap_MAC_INFO_SMALL = GetInlineRes("mac_info_small", mac_info_small_png, mac_info_small_png_len);
    Bitmap_MAC_WARNING_SMALL =
        GetInlineRes("mac_warning_small", mac_warning_small_png, mac_warning_small_png_len);
    // Set after the last bitmap is filled, so a true flag means that each entry of BITMAPS can be
    // returned.
    bGfxResInitiated = true;
}

namespace {

// "C:\x\y/keyboard3.PNG" -> "keyboard3.PNG" -> "keyboard3"; no extension -> "".
wxString ReducedName(wxString name)
{
    name = name.AfterLast('\\');
    name = name.AfterLast('/');
    // Searching from the right drops the last extension alone: "a.b.png" gives "a.b". The empty
    // result for a name without a dot matches no table entry.
    const int dot = name.Find('.', true);
    return dot == wxNOT_FOUND ? wxString() : name.Left(dot);
}

}  // namespace

const wxBitmap& wxGFXRES(wxString name, int)
{
    if (!bGfxResInitiated)
        CGfxRes::Init();
    const wxString reduced = ReducedName(name);
    for (int i = 0; i < kBitmapCount; ++i) {
        if (reduced.CmpNoCase(BITMAPS_NAMES[i]) == 0)
            return *BITMAPS[i];
    }
    Fatal("wxGFXRES can't find resource:%s", reduced.utf8_str().data());
}
