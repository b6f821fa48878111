// libpq, loaded when a PostgreSQL journal is first opened rather than when a program starts:
// libpq brings OpenSSL, Kerberos and LDAP with it, whose loading would more than double the
// start-up of every job of the backend on a server whose journal is an SQLite file.
//
// Libpq.cpp defines the libpq functions the journal calls, each forwarding to libpq's own,
// found with dlopen("libpq.so.5") at the first call. Where libpq cannot be loaded they fail as
// libpq fails for want of memory (a null connection, a null result, a parse error), and
// libpqUnavailable() says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace journal {

// Why libpq cannot be loaded (its reason from dlopen); none once it is loaded.
[[nodiscard]] std::optional<std::string> libpqUnavailable();

// The round trips to a server this process's journals have made since it started: each
// statement run on its own (PQexec, PQexecParams) and each pipeline sent (PQpipelineSync). What
// a job costs its journal's server, beyond the connection, is this many waits.
[[nodiscard]] std::uint64_t libpqRoundTrips() noexcept;

}  // namespace journal
