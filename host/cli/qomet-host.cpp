// qomet-host PLUGIN: loads the plug-in as a browser does, embeds it in one
// page and prints the answers of a few script methods, then the lines the
// plug-in wrote to the system log.

#include <cstdio>
#include <string>
#include <vector>

#include "host/CHostLog.h"
#include "host/CNpapiHost.h"

namespace {

using Value = CNpapiHost::Value;

void Show(CNpapiHost& host, NPObject* object, const char* method, const std::vector<Value>& args)
{
    const CNpapiHost::CallResult result = host.Call(object, method, args);
    std::printf("\n");  // the plug-in's own trace ("Invoke") ends no line
    if (!result.ok) {
        std::printf("%s -> (call failed)\n", method);
    } else if (result.type == NPVariantType_String) {
        std::printf("%s -> \"%s\"\n", method, result.text.c_str());
    } else {
        std::printf("%s -> (no value)\n", method);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    CNpapiHost host;
    std::string error;
    if (!host.Load(argv[1], error)) {
        std::fprintf(stderr, "qomet-host: %s\n", error.c_str());
        return 1;
    }
    std::printf("MIME description: %s\n", host.GetMIMEDescription());
    const char* name = nullptr;
    const char* description = nullptr;
    host.GetPluginValue(NPPVpluginNameString, &name);
    host.GetPluginValue(NPPVpluginDescriptionString, &description);
    std::printf("Name: %s\nDescription: %s\n", name ? name : "", description ? description : "");

    if (host.Initialize() != NPERR_NO_ERROR) {
        std::fprintf(stderr, "qomet-host: NP_Initialize failed\n");
        return 1;
    }
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = host.NewInstance(&created);
    NPObject* object = created == NPERR_NO_ERROR ? host.ScriptableObject(instance) : nullptr;
    if (!object) {
        std::fprintf(stderr, "qomet-host: no scriptable object (NPP_New answered %d)\n", created);
        return 1;
    }
    std::fflush(stdout);
    Show(host, object, "TestComponent", {});
    Show(host, object, "SetLanguage", {Value::Int(1)});
    Show(host, object, "SetSignDialogType", {Value::Str("5")});
    Show(host, object, "RemoveKey", {Value::Str("key")});
    Show(host, object, "RegisterCert", {});
    Show(host, object, "SetKey", {Value::Str("key"), Value::Str("6B6579"), Value::Str("00"), Value::Int(5)});
    Show(host, object, "CheckCardStatus", {});

    host.browserFuncs().releaseobject(object);
    host.DestroyInstance(instance);
    std::fflush(stdout);

    // What the plug-in wrote to the system log meanwhile (level 7 debug, 3 error).
    std::printf("\nSystem log of the plug-in:\n");
    for (const CHostLog::Line& line : CHostLog::Lines()) {
        std::printf("  <%d> %s\n", line.level, line.text.c_str());
    }
    return 0;
}
