// libpq, loaded when a PostgreSQL journal is first opened rather than when a program starts:
// libpq brings OpenSSL, Kerberos and LDAP with it, whose loading would more than double the
// start-up of every job of the backend on a server whose journal is an SQLite file.
//
// Libpq.cpp defines the libpq functions the journal calls, each forwarding to libpq's own,
// found with dlopen("libpq.so.5") at the first call. Where libpq cannot be loaded they fail as
// libpq fails for want of memory (a null connection, a null result, a parse error), and
// libpqUnavailable() says why.
#pragma once

#include <optional>
#include <string>

namespace journal {

// Why libpq cannot be loaded (its reason from dlopen); none once it is loaded.
[[nodiscard]] std::optional<std::string> libpqUnavailable();

}  // namespace journal
