// billingcode-check: the CUPS filter that checks a job's billing-code record at the queue.
//     billingcode-check job-id user title copies options [file]
// See cupsfilter/BillingCodeCheck.h.
#include <cstdlib>

#include "cupsfilter/BillingCodeCheck.h"

int main(int argc, char** argv) {
    return runGuarded([argc, argv] { return runBillingCodeCheck(argc, argv, std::getenv("PPD")); });
}
