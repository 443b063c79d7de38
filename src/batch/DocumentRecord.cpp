// SPDX-License-Identifier: Apache-2.0
#include "batch/DocumentRecord.h"

namespace batch {

std::string fileNamePart(std::string_view path)
{
    // Both separators count, whichever comes last; a path that ends in one gives an empty name.
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) {
        return std::string(path);
    }
    return std::string(path.substr(slash + 1));
}

} // namespace batch
