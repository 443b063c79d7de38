// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>

namespace fixtures {

// Runs f as user nobody in a child process when the tests run as root (root writes into any
// folder, so a folder that cannot be written needs an unprivileged user), otherwise in this
// process. Returns the text f returned; "cannot drop privileges" when the child could not become
// nobody.
std::string runUnprivileged(const std::function<std::string()>& f);

// Runs f in a child process, for a test that changes what its process may do (a resource limit,
// a signal's action) without changing the test's own; as nobody too when asNobody and the tests
// run as root. Returns the text f returned.
std::string runInChild(const std::function<std::string()>& f, bool asNobody = false);

} // namespace fixtures
