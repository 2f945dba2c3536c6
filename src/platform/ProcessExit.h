#pragma once

// Ends the process once main's own objects are gone, without running the destructors of static
// objects. Qt 6.4's PulseAudio engine is one: it disconnects from the sound server without holding
// its loop's lock while the loop's thread still runs, and now and then that aborts the process
// after everything of ours has quit cleanly. Output streams are flushed first.
[[noreturn]] void endProcess(int code);
