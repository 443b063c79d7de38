// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace files {

// The system's text for an errno value ("No such file or directory"), as messages give the
// reason a system call failed. Where the system's text does not say what to do, ours does.
inline std::string errnoText(int error)
{
    switch (error) {
    case EFBIG:
        // A write past the file-size limit (SIGXFSZ ignored by the save), or past the largest
        // file the file system takes.
        return "the file would exceed the size limit (ulimit -f, or the largest file the file "
               "system takes)";
    case ENAMETOOLONG:
        return "the path is too long: the system takes at most " + std::to_string(PATH_MAX) +
               " bytes in a path and " + std::to_string(NAME_MAX) + " in one name";
    default:
        return std::strerror(error);
    }
}

} // namespace files
