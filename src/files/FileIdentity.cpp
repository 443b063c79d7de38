// SPDX-License-Identifier: Apache-2.0
#include "files/FileIdentity.h"

#include <filesystem>
#include <system_error>

namespace files {

namespace {

// Both parts must match exactly: two times in the same second that differ by one nanosecond are
// different times.
bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::string canonicalPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links are followed in the leading part that exists and the rest is only normalised as text,
    // so a file not yet created still gets a path.
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) {
        // This call sets ec afresh, so the return below hands path back untouched only when both
        // attempts failed.
        canonical = fs::absolute(path, ec).lexically_normal();
    }
    return ec ? path : canonical.string();
}

FileIdentity identityOf(const struct stat& st, const std::string& path)
{
    FileIdentity identity;
    if (S_ISREG(st.st_mode)) {
        identity.path = canonicalPath(path);
    }
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = st.st_mtim;
    identity.changed = st.st_ctim;
    return identity;
}

std::optional<FileIdentity> identityAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return identityOf(st, path);
}

bool sameFile(const FileIdentity& identity, const struct stat& st)
{
    return identity.device == st.st_dev && identity.inode == st.st_ino;
}

// The change time catches a write whose modification time was set back afterwards, since programs
// cannot set it to a chosen value.
bool unchanged(const FileIdentity& identity, const struct stat& st)
{
    return sameFile(identity, st) && identity.size == st.st_size &&
           sameTime(identity.modified, st.st_mtim) && sameTime(identity.changed, st.st_ctim);
}

} // namespace files
