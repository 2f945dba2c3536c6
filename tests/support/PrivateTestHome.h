#pragma once

#include <string>

// Gives the test process a home of its own before anything reads the environment: HOME is a fresh
// private folder, removed again when the tests end, and the XDG data, config, cache and state
// folders follow it. A test executable run by hand, under a debugger or by ctest never reaches the
// user's own files (Qt's test mode moves some XDG folders, not Documents or the home itself).
// The runtime folder is left alone: the session's buses and sound server live there.
// A test process started by another test (which marks its children with QUOVELL_TEST_HOME) keeps
// the folders its parent gave it: they are already the parent's own.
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
