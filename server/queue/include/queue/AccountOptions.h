// The standard accounting attributes a job's printer is given: the options text (argv[5]) the
// wrapper hands the real backend carries `job-account-id` (the record's main code) and
// `job-accounting-user-id` (the job's user). CUPS's IPP backend sends them to a printer whose PPD
// says `*cupsJobAccountId: True` and `*cupsJobAccountingUserId: True` (what CUPS writes into a
// driverless queue's PPD when the printer supports them), and printers that account by
// themselves read them.
//
// The checked record's values replace any of the job's own: otherwise `lp -o job-account-id=...`
// would bill another account. The text is written so that cupsParseOptions (and
// queue/JobOptions.h) read back every other option as it was.
#pragma once

#include <string>
#include <string_view>

namespace queue {

// Whether `value` may be sent as an IPP `name` value: well-formed UTF-8 without control
// characters (C0, DEL, C1).
[[nodiscard]] bool isSendableName(std::string_view value);

// `options` (a backend's options text; null reads as none) with every option that sets
// `job-account-id` or `job-accounting-user-id` taken out and those two set to `accountId` and
// `user`. Where `accountId` cannot be sent (empty, or not isSendableName), neither attribute is
// set and `job-billing` is taken out as well, since CUPS's IPP backend sends it as the account
// in their place. Where `user` alone cannot be sent, `job-accounting-user-id` is left out.
[[nodiscard]] std::string withAccount(const char* options, std::string_view accountId,
                                      std::string_view user);

// The account a printer is given for a job's codes: `main`, or `main/sub` where `sub` is not
// empty (job-account-id holds one name: a printer that accounts by itself reads the pair as one
// account).
[[nodiscard]] std::string accountIdOf(std::string_view main, std::string_view sub);

// `value` escaped for an options text: a backslash before each white space, quote, backslash
// and brace, so that cupsParseOptions reads it back as one value, byte for byte.
[[nodiscard]] std::string escapedOptionValue(std::string_view value);

}  // namespace queue
