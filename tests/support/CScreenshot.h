#pragma once

#include <string>

// Saves the whole screen as <dir>/<name>.png when QOMET_SCREENSHOT_DIR is
// set (import -window root); does nothing otherwise.
class CScreenshot {
public:
    static void Take(const std::string& name);
};
