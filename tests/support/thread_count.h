#pragma once
// How many threads this process has now (Linux: the entries of
// /proc/self/task); 0 if that cannot be read.
#include <dirent.h>

namespace kvtest {

inline int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

} // namespace kvtest
