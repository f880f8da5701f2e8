#pragma once

namespace platform {

// Whether the windowing system can be reached, so that the GUI toolkit can be
// started without failing (it cannot recover from a failed start).
bool CanOpenGuiDisplay();

}  // namespace platform
