// billingcode: the backend wrapper of a billed CUPS queue (queue/Backend.h).
#include <cstdio>
#include <exception>

#include "queue/Backend.h"

int main(int argc, char** argv) {
    try {
        return queue::backendMain(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ERROR: billingcode: %s; the job is held\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "ERROR: billingcode: failed; the job is held\n");
    }
    return queue::kBackendHold;
}
