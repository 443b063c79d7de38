// SPDX-License-Identifier: Apache-2.0
#include "files/ExtendedAttributes.h"

#include "files/ErrnoText.h"

#include <cerrno>
#include <set>
#include <sys/xattr.h>
#include <vector>

namespace files {

namespace {

// What a list or get call gives, grown until it fits: the call asked first for the size, then
// again with a buffer of that size, again if the attribute grew in between. nullopt with errno
// set on failure.
template <typename Call> std::optional<std::string> fetched(const Call& call)
{
    // A size can go stale before the second call, so the pair is tried again, at most eight times,
    // lest an attribute that keeps growing hold the save up for ever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            // The value may have shrunk since it was measured: 40 bytes asked for and 32 received
            // leave a string of 32, without trailing zeros.
            bytes.resize(static_cast<std::size_t>(got));
            return bytes;
        }
        // ERANGE says the buffer was too small, so the value grew and is measured afresh; another
        // error would only repeat.
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
    errno = ERANGE;
    return std::nullopt;
}

// Splits a list in which a NUL ends each name: "user.a\0user.b\0" is 14 bytes, start goes 0, 7,
// 14, and two names come out. An empty list gives none.
std::vector<std::string> namesIn(const std::string& list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = list.find('\0', start);
        const std::size_t stop = end == std::string::npos ? list.size() : end;
        if (stop > start) {
            names.push_back(list.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return names;
}

// Errors that mean the file system or kernel has no such attributes, as opposed to a failure to
// read them.
bool unsupported(int error)
{
    return error == ENOTSUP || error == ENOSYS;
}

} // namespace

// Makes the attributes of the open file match those at from, and returns the reason when it
// cannot, nullopt when done. AtomicSave calls it before the writes and again in commit(), so a
// repeat must do no harm.
std::optional<std::string> copyExtendedAttributes(const std::string& from, int to)
{
    const std::optional<std::string> list = fetched(
        [&](char* buffer, std::size_t size) { return ::llistxattr(from.c_str(), buffer, size); });
    if (!list) {
        if (unsupported(errno)) {
            return std::nullopt;
        }
        return "its extended attributes cannot be read: " + errnoText(errno);
    }
    const std::vector<std::string> names = namesIn(*list);
    for (const std::string& name : names) {
        const std::optional<std::string> value = fetched([&](char* buffer, std::size_t size) {
            return ::lgetxattr(from.c_str(), name.c_str(), buffer, size);
        });
        if (!value) {
            if (errno == ENODATA) {
                continue; // removed since it was listed
            }
            return "its extended attribute " + name + " cannot be read: " + errnoText(errno);
        }
        const std::optional<std::string> present = fetched([&](char* buffer, std::size_t size) {
            return ::fgetxattr(to, name.c_str(), buffer, size);
        });
        // Setting an attribute can need a privilege even when the value stays the same, so one
        // that already matches is left alone.
        if (present && *present == *value) {
            continue;
        }
        // Flags of 0 create the attribute or replace its value, whichever applies.
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
            return "its extended attribute " + name +
                   " cannot be copied to the new file: " + errnoText(errno);
        }
    }
    // What the new file has of its own: a folder's default ACL becomes a new file's access ACL.
    const std::optional<std::string> own =
        fetched([&](char* buffer, std::size_t size) { return ::flistxattr(to, buffer, size); });
    if (!own) {
        return unsupported(errno)
                   ? std::nullopt
                   : std::optional<std::string>(
                         "the new file's extended attributes cannot be read: " + errnoText(errno));
    }
    const std::set<std::string> kept(names.begin(), names.end());
    for (const std::string& name : namesIn(*own)) {
        // Only names absent from the old file reach the removal, and one that has already gone
        // (ENODATA) counts as removed.
        if (kept.count(name) == 0 && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return "the new file's extended attribute " + name +
                   ", which the file lacks, cannot be removed: " + errnoText(errno);
        }
    }
    return std::nullopt;
}

} // namespace files
