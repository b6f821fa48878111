// Whether a file that decides a policy or holds the account may be trusted: the configuration,
// a code list, an SQLite journal, a PostgreSQL journal's spool. The backend runs as root; a file
// another user owns or may put in place would let that user set the policy or rewrite the
// account. The rule is cupsd's for the files it runs as root (cupsFileCheck), taken up the whole
// path rather than to the file's own folder only:
//
//   - the file is a regular file (not a symbolic link), owned by root, that neither its group nor
//     others may write;
//   - every folder on the way to it is owned by root. A folder that its group or others may write
//     must be sticky, and then the name in it that the path goes through (the next folder, a
//     symbolic link, the file) must be owned by root: in a sticky folder only the owner of a name
//     may remove or rename it. A symbolic link on the way is followed, and the folders of its
//     target are checked the same way;
//   - an SQLite database's own folder may not be written by its group or others at all, sticky
//     or not: SQLite makes files beside the database (its -journal, -wal and -shm), and another
//     user could take those names first.
//
// Root is the one owner trusted. A program that does not run as root (the tests, a user's copy of
// a journal) trusts root and itself. cupsd's User (lp, which the real backends run as) is not
// trusted for any of these files: a real backend could otherwise rewrite a queue's policy or the
// account of the jobs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/Result.h"

namespace conf {

// Whether a file or folder owned by `uid` may be trusted: root, or the user this program runs as.
[[nodiscard]] bool isTrustedOwner(uid_t uid) noexcept;

// The whole text of the trusted file at `path`, when it is at most `maxBytes`. The file is opened
// without following a symbolic link in its place and without blocking (a FIFO is refused, not
// waited on); the file is judged by that descriptor, its folders by the path, and the file that
// the path leads to must be the one opened. A file that does not exist is a NotFound failure, one
// that may not be trusted an Untrusted one; the reason names the file and the rule it breaks.
[[nodiscard]] Result<std::string> readTrustedFile(const std::string& path, std::size_t maxBytes);

// Whether the SQLite database at `path` may be trusted, for a caller that lets SQLite open it by
// its path: the rule above, checked on the path as it is now. A database that does not exist
// passes when its folder does (it is then made there, by root); a folder that does not exist
// either passes when the folder that would hold it may be written by no one but a trusted owner.
[[nodiscard]] Status checkDatabasePath(const std::string& path);

}  // namespace conf
