#include "bridge/CNPSignPluginApp.h"

#include <cstdio>

#include <wx/font.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/sysopt.h>

#include "platform/GuiDisplay.h"
#include "platform/Log.h"

wxIMPLEMENT_DYNAMIC_CLASS(CNPSignPluginApp, wxApp);

wxBEGIN_EVENT_TABLE(CNPSignPluginApp, wxApp)
wxEND_EVENT_TABLE()

wxIMPLEMENT_APP_NO_MAIN(CNPSignPluginApp);

bool CNPSignPluginApp::s_started = false;

namespace {

// Other code in the browser's process may have registered a format already.
template <class Handler>
void addImageHandler(wxBitmapType type)
{
    if (!wxImage::FindHandler(type)) {
        wxImage::AddHandler(new Handler);
    }
}

}  // namespace

CNPSignPluginApp::CNPSignPluginApp()
{
    wxApp::SetInstance(this);
    Init();
}

void CNPSignPluginApp::Init()
{
    // The toolkit deletes its application object when it cannot start, and
    // it cannot start without a display: ask first, so that the browser
    // keeps running and calls still answer.
    if (!platform::CanOpenGuiDisplay()) {
        qlog::Error("plugin: cannot open the display; windows are not available");
        return;
    }
    // A failed start has deleted this object: touch nothing of it then.
    int argc = 0;
    if (!wxEntryStart(argc, static_cast<wxChar**>(nullptr))) {
        qlog::Error("plugin: cannot start the window toolkit");
        return;
    }
    s_started = CallOnInit();
}

bool CNPSignPluginApp::OnInit()
{
    addImageHandler<wxXPMHandler>(wxBITMAP_TYPE_XPM);
    addImageHandler<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    addImageHandler<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    addImageHandler<wxGIFHandler>(wxBITMAP_TYPE_GIF);
    wxFont::SetDefaultEncoding(wxFONTENCODING_UTF8);
    wxSystemOptions::SetOption("mac.listctrl.always_use_generic", 1);
    std::printf("bool CNPSignPluginApp::OnInit()\n");
    return true;
}

int CNPSignPluginApp::OnExit()
{
    const int result = wxApp::OnExit();
    wxEntryCleanup();
    return result;
}
