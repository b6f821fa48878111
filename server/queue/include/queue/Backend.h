// billingcode, the backend wrapper of a billed queue (device URI "billingcode:REAL-URI"):
//   billingcode                          discovery: prints nothing (it has no devices of its own)
//   billingcode job user title copies options [file]
//                                        checks the job's record under the queue's policy,
//                                        accounts it in the journal and runs the real backend
//   billingcode --show-policy [QUEUE]    the configuration as it applies (from a shell)
#pragma once

namespace queue {

// CUPS's backend exit codes (backend(7)).
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendHold = 3;
inline constexpr int kBackendCancel = 5;

[[nodiscard]] int backendMain(int argc, char** argv);

}  // namespace queue
