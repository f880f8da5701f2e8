#include "ui/CWindowSettings.h"

#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

namespace {

const wxString kSigningUnfolded = "/signing/unfolded";

// The folder the variable names, when it is an absolute path.
wxString Folder(const wxString& variable, const wxString& below)
{
    wxString value;
    if (!wxGetEnv(variable, &value) || !wxIsAbsolutePath(value))
        return wxString();
    return below.empty() ? value : value + "/" + below;
}

}  // namespace

wxString CWindowSettings::FileName()
{
    wxString base = Folder("XDG_CONFIG_HOME", wxString());
    if (base.empty())
        base = Folder("HOME", ".config");
    return base.empty() ? wxString() : base + "/qomet/windows.conf";
}

bool CWindowSettings::SigningUnfolded()
{
    const wxString file = FileName();
    if (file.empty() || !wxFileName::FileExists(file))
        return false;
    // The toolkit reports a file it cannot read or parse in a message box:
    // a broken settings file must not stand between the customer and signing.
    wxLogNull quiet;
    wxFileConfig config(wxEmptyString, wxEmptyString, file, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    bool unfolded = false;
    return config.Read(kSigningUnfolded, &unfolded, false) && unfolded;
}

bool CWindowSettings::SetSigningUnfolded(bool unfolded)
{
    const wxString file = FileName();
    if (file.empty())
        return false;
    wxLogNull quiet;
    const wxFileName name(file);
    if (!name.DirExists() && !wxFileName::Mkdir(name.GetPath(), 0700, wxPATH_MKDIR_FULL))
        return false;
    wxFileConfig config(wxEmptyString, wxEmptyString, file, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    return config.Write(kSigningUnfolded, unfolded) && config.Flush();
}
