#pragma once

#include <functional>
#include <string>

namespace fixtures {

// Runs f as user nobody in a child process when the tests run as root (root writes into any
// folder, so a folder that cannot be written needs an unprivileged user), otherwise in this
// process. Returns the text f returned; "cannot drop privileges" when the child could not become
// nobody.
std::string runUnprivileged(const std::function<std::string()>& f);

} // namespace fixtures
