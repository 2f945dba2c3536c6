#include "voice/OverlayWindow.h"

// The overlay follows the application's streaming manager.
OverlayWindow::RequestSource OverlayWindow::defaultRequestSource()
{
    return RequestSource{};
}
