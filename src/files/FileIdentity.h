// SPDX-License-Identifier: Apache-2.0
#pragma once

// What tells a file apart from every other and from itself changed: the device and inode that
// name it, and its size, modification and change times. A save over the file a document was
// read from compares the file there with the identity recorded at the read, so that a file
// another program changed or put in its place meanwhile is not replaced by the old content.

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace files {

struct FileIdentity {
    // The file's canonical path (links followed) when it was looked at; "" for what is no
    // regular file in a folder (a pipe, a device, standard input from a pipe), which has no
    // identity to compare.
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    // Whether this identifies a regular file that a later save can compare with.
    bool known() const { return !path.empty(); }
};

// The identity of the file that st describes, found at path (made canonical here); a file that
// is not regular gets no path.
FileIdentity identityOf(const struct stat& st, const std::string& path);

// The identity of what path names, links followed; nullopt with errno set when nothing is there
// or it cannot be looked at.
std::optional<FileIdentity> identityAt(const std::string& path);

// Whether st is the file of identity (device and inode), whatever its content.
bool sameFile(const FileIdentity& identity, const struct stat& st);
// Whether st is the file of identity with the same size, modification and change times: nobody
// wrote to it, renamed another file over it or changed its attributes since.
bool unchanged(const FileIdentity& identity, const struct stat& st);

// The canonical path of path, links followed as far as the path exists; path made absolute when
// even that fails.
std::string canonicalPath(const std::string& path);

} // namespace files
