#include "support/PrivateTestHome.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}
} // namespace

PrivateTestHome::PrivateTestHome()
{
    if (const char *given = std::getenv("QUOVELL_TEST_HOME"); given && *given)
        return;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quovell-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("A private home for the tests could not be made");
        std::abort();
    }
    m_path = pattern;
    ::chmod(m_path.c_str(), 0700);
    ::setenv("QUOVELL_TEST_HOME", m_path.c_str(), 1);
    ::setenv("HOME", m_path.c_str(), 1);
    // The XDG folders then follow the home, here and in every program a test starts with a home
    // of its choosing.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(name);
}

PrivateTestHome::~PrivateTestHome()
{
    if (m_path.empty())
        return;
    ::nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
