#pragma once

#include <cstdint>

// A control's rectangle as the dialogs' layout code reads it. Field order is
// top, right, bottom, left; right and bottom are inclusive (left + width - 1).
struct Rectangle {
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t left = 0;
};
