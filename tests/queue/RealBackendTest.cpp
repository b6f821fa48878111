// The real device behind a wrapped queue, and the account its backend runs as.
#include <gtest/gtest.h>

#include <pwd.h>

#include <string>

#include "queue/RealBackend.h"

namespace {

// Accepted rows must yield a scheme, a URI and a display name. The refused ones cover a slash or
// leading digit in the scheme, an empty scheme, one without its colon, a second wrapper in either
// letter case, and a wrapper name that is absent or merely similar.
TEST(RealDevice, TakesOnlyAPlainSchemeAfterTheWrapper) {
    struct Case {
        const char* uri;
        const char* argv0;
        const char* scheme;  // null: refused
        const char* shown;
    };
    const Case cases[] = {
        {"billingcode:ipp://printer.example/ipp/print",
         "billingcode:ipp://printer.example/ipp/print", "ipp", "ipp://printer.example/ipp/print"},
        {"billingcode:socket://10.0.0.5", nullptr, "socket", "socket://10.0.0.5"},
        // cupsd's argv[0] hides the password; without one the wrapper hides it itself
        {"billingcode:ipps://u:secret@h:631/q", "billingcode:ipps://u@h:631/q", "ipps",
         "ipps://u@h:631/q"},
        {"billingcode:ipps://u:secret@h:631/q", nullptr, "ipps", "ipps://u@h:631/q"},
        {"billingcode:usb://Maker/Model?serial=1", "", "usb", "usb://Maker/Model?serial=1"},
        {"billingcode:dnssd+x.y-z://a", nullptr, "dnssd+x.y-z", "dnssd+x.y-z://a"},
        {"billingcode:../../bin/sh:x", nullptr, nullptr, nullptr},
        {"billingcode:a/b:x", nullptr, nullptr, nullptr},
        {"billingcode:1ipp://h", nullptr, nullptr, nullptr},
        {"billingcode:billingcode:ipp://h", nullptr, nullptr, nullptr},
        {"billingcode:BillingCode:ipp://h", nullptr, nullptr, nullptr},
        {"billingcode:", nullptr, nullptr, nullptr},
        {"billingcode:ipp", nullptr, nullptr, nullptr},
        {"billingcode::x", nullptr, nullptr, nullptr},
        {"ipp://h/q", nullptr, nullptr, nullptr},
        {"billingcodes:ipp://h", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const Result<queue::RealDevice> device = queue::realDevice(c.uri, c.argv0);
        // A refused result holds no device, so the loop must move on before the dereferences
        // below.
        if (!c.scheme) {
            EXPECT_FALSE(device);
            continue;
        }
        ASSERT_TRUE(device) << device.reason();
        EXPECT_EQ(device->scheme, c.scheme);
        EXPECT_EQ(device->uri, std::string(c.uri).substr(12));
        EXPECT_EQ(device->argv0, c.shown);
    }
}

TEST(RealDevice, TheBackendGetsItsOwnUriAndTheRestOfTheEnvironment) {
    char a[] = "PRINTER=Q", b[] = "DEVICE_URI=billingcode:ipp://h/",
         c[] = "CONTENT_TYPE=application/pdf";
    char* environment[] = {a, b, c, nullptr};
    const std::vector<std::string> out = queue::backendEnvironment(environment, "ipp://h/");
    // Comparing the whole vector proves that the old DEVICE_URI entry is gone, the other entries
    // keep their order and the new one comes last.
    EXPECT_EQ(out, (std::vector<std::string>{"PRINTER=Q", "CONTENT_TYPE=application/pdf",
                                             "DEVICE_URI=ipp://h/"}));
}

TEST(RealDevice, RunsAsCupsFilesConfsUser) {
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    const Result<queue::BackendAccount> byDefault = queue::cupsAccount("");
    ASSERT_TRUE(byDefault) << byDefault.reason();
    EXPECT_EQ(byDefault->uid, lp->pw_uid);
    // The comment line must not hide the User line after it. Only the uid is compared, so the
    // Group line just has to be accepted.
    const Result<queue::BackendAccount> named = queue::cupsAccount("# x\nUser nobody\nGroup lp\n");
    ASSERT_TRUE(named) << named.reason();
    EXPECT_EQ(named->uid, getpwnam("nobody")->pw_uid);
    EXPECT_FALSE(queue::cupsAccount("User root\n"));
    // An unknown name must fail, not fall back to the default account.
    EXPECT_FALSE(queue::cupsAccount("User no-such-user-here\n"));
}

}  // namespace
