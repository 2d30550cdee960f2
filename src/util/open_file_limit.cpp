/*
 * Lifts the soft open-file limit to the hard one.
 */
#include "util/open_file_limit.h"

namespace dz {

rlim_t raise_open_file_limit() {
    struct rlimit lim {};
    // 0 answers limits that could not be read.
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur == lim.rlim_max) return lim.rlim_cur;
    const rlim_t old = lim.rlim_cur;
    lim.rlim_cur = lim.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : old;
}

}  // namespace dz
