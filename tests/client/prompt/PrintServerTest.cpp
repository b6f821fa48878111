// Where a server name points (client/prompt/PrintServer.h), as `lp -h` reads it.
#include "prompt/PrintServer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServerAddress, ReadsWhatLpTakes) {
    // The default port is asked of CUPS because the machine's settings can change it from 631.
    const int standard = ippPort();
    struct Case {
        const char* named;
        const char* host;  // null: refused
        int port;
    };
    // A socket path goes with port 0, as it has none. The refused names have a port that is empty,
    // zero, past 65535 or not a number, a bracket left open or followed by text, or no host.
    const Case cases[] = {
        {"/run/cups/cups.sock", "/run/cups/cups.sock", 0},
        {"print.example.com", "print.example.com", standard},
        {"print.example.com:8631", "print.example.com", 8631},
        {"print.example.com:631/version=1.1", "print.example.com", 631},  // client.conf's form
        {"[::1]:632", "::1", 632},
        {"[fe80::1%eth0]", "fe80::1%eth0", standard},
        {"::1", "::1", standard},  // a bare IPv6 address has no port
        {"host:", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:63x", nullptr, 0},
        {"[::1", nullptr, 0},
        {"[::1]x", nullptr, 0},
        {":631", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const Result<prompt::ServerAddress> address = prompt::serverAddress(c.named);
        if (!c.host) {
            ASSERT_FALSE(address);
            // The reason has to quote the name exactly as given, so that a message tells which
            // setting was refused.
            EXPECT_NE(address.reason().find(c.named), std::string::npos) << address.reason();
            continue;
        }
        ASSERT_TRUE(address) << address.reason();
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

}  // namespace
