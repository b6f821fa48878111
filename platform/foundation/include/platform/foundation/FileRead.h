// Reading the small files the platform and the plug-in take from disk (property lists, interface
// files, strings tables, a key file), all the same bounded way.
//
// A file is opened without blocking (a FIFO or a device put in its place never stalls the
// caller), must be a regular file, and must be no larger than the caller's limit, checked before
// anything is read and again while reading, so a file that grows meanwhile is refused too.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/FileDescriptor.h"
#include "base/Result.h"

// Opens `path` for reading, without blocking, and checks that it is a regular file of at most
// `maxSize` bytes; its status goes into `*info` when given. The reason on failure (for example
// "not a regular file", "larger than 1048576 bytes", "No such file or directory").
[[nodiscard]] Result<UniqueFd> openRegularFile(const std::filesystem::path& path,
                                               std::size_t maxSize, struct stat* info = nullptr);

// The whole contents of regular file `path` of at most `maxSize` bytes, or the reason.
[[nodiscard]] Result<std::string> readSmallFile(const std::filesystem::path& path,
                                                std::size_t maxSize);

// The same for a file the caller opened itself (for flags of its own, such as O_NOFOLLOW), its
// descriptor `fd` still at the start: checked as openRegularFile checks, its status into `*info`
// when given.
[[nodiscard]] Result<std::string> readSmallFile(int fd, std::size_t maxSize,
                                                struct stat* info = nullptr);
