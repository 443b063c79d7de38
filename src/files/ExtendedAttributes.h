// SPDX-License-Identifier: Apache-2.0
#pragma once

// Copying a file's extended attributes to the file that replaces it, as cp -a does: user
// attributes, POSIX ACLs (system.posix_acl_access holds the access ACL) and any other namespace
// the process may read and set.

#include <optional>
#include <string>

namespace files {

// Gives the file open at to every extended attribute of the file at from (not following a
// link), with the same values, and takes from it those that from lacks (an ACL inherited from
// the folder's default, say), so that both carry the same set. An attribute to already holds
// with the same value is left as it is. Returns nullopt once done, or where the file system has
// no extended attributes; otherwise why not, naming the attribute ("its extended attribute
// security.x cannot be copied to the new file: Operation not permitted").
std::optional<std::string> copyExtendedAttributes(const std::string& from, int to);

} // namespace files
