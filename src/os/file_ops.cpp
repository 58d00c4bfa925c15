#include "os/file_ops.h"

#include <cstdio>

#include "os/path.h"

#ifdef _WIN32
#include <windows.h>

#include "os/wide_win32.h"
#endif

namespace os {

bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExW(toWide(from).c_str(), toWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    const std::string realFrom = toRealPath(from), realTo = toRealPath(to);
    if (realFrom.empty() || realTo.empty()) return false;
    return std::rename(realFrom.c_str(), realTo.c_str()) == 0;
#endif
}

bool removeFile(const std::string& logical) {
#ifdef _WIN32
    return DeleteFileW(toWide(logical).c_str()) != 0;
#else
    const std::string real = toRealPath(logical);
    return !real.empty() && std::remove(real.c_str()) == 0;
#endif
}

} // namespace os
