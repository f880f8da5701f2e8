#include "CScreenshot.h"

#include <cstdlib>

#include <wx/utils.h>

void CScreenshot::Take(const std::string& name)
{
    const char* dir = std::getenv("QOMET_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        return;
    const wxString path = wxString::FromUTF8(dir) + "/" + wxString::FromUTF8(name) + ".png";
    const char* argv[] = {"import", "-window", "root", nullptr, nullptr};
    const wxScopedCharBuffer target = path.utf8_str();
    argv[3] = target.data();
    wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS);
}
