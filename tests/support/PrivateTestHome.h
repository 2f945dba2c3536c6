#pragma once

#include <string>

// Gives the test process a home of its own before anything reads the environment: HOME is a fresh
// private folder, removed again when the tests end, and the XDG data, config, cache and state
// folders follow it. A test executable run by hand, under a debugger or by ctest never reaches the
// user's own files (Qt's test mode moves some XDG folders, not Documents or the home itself).
// The runtime folder is left alone: the session's buses and sound server live there.
// A test process started by another test or inside the private desktop session (scripts/x11-session),
// which mark it with QUOVELL_TEST_HOME, keeps the folders it was given: they are already private, and
// the services the session starts for it use the same ones.
class PrivateTestHome {
public:
    PrivateTestHome();
    ~PrivateTestHome();
    PrivateTestHome(const PrivateTestHome &) = delete;
    PrivateTestHome &operator=(const PrivateTestHome &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};
