/*
 * Reads the folder from the environment at each call; an empty value counts as unset.
 */
#include "CScreenshot.h"

#include <cstdlib>

#include "XInput.h"

void CScreenshot::Take(const std::string& name)
{
    const char* dir = std::getenv("QOMET_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        return;
    XInput::Screenshot(std::string(dir) + "/" + name + ".png");
}
