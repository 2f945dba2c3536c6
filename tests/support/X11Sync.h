#pragma once

// Waits for the X server and the window manager, for desktop tests that check what did not happen
// (no focus taken, a stacking kept) after the moment it would have happened; and keys pressed as
// on the keyboard, for desktop tests that drive the program as a user does.

// Until the X server has handled every request this program made so far.
bool syncWithXServer();
// Until the window manager has handled everything the X server told it so far, this program's
// requests included: it answers a frame-extents request on a scratch window in turn.
bool waitForWindowManager(int timeoutMs = 20000);
// Pop-up windows on screen (menus, which take the keyboard while they show).
int popupsShown();
// The key (an X keysym: XK_Return, XK_Tab, …) pressed and let go through XTest, with Shift held when
// asked; it goes to the window with the keyboard focus. False, and a test failure, when the display
// does not open.
bool pressKey(unsigned long keysym, bool shift = false);
