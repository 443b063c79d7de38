#pragma once

#include <cstring>
#include <string>

namespace files {

// The system's text for an errno value ("No such file or directory"), as messages give the
// reason a system call failed.
inline std::string errnoText(int error)
{
    return std::strerror(error);
}

} // namespace files
