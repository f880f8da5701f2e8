#pragma once

#include <string>

// Without card settings of its own, the browser uses the demo's virtual card
// (SoftHSM2 behind our module): qomet-virtual-card, beside the browser, makes
// it on the first run and names its settings, which the plug-in's module then
// reads from this process's environment.
class VirtualCardDefault {
public:
    // Does nothing when SOFTHSM2_CONF, QOMET_PKCS11_CONF or QOMET_PKCS11_STATE
    // is set. Must run before the plug-in loads.
    static void apply(const std::string& binDir);

private:
    static bool userHasSettings();
    // Sets each NAME=value line of the helper's output; false when it failed.
    static bool adoptSettings(const std::string& command);
};
