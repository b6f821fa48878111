// The platform's reason channel: why a file or a setting was refused, for the host to show.
//
// A library loaded into a print dialog never writes to the dialog's standard error. Where a
// platform function's caller cannot be handed the reason (a strings table refused in the middle
// of a look-up, a key file that is not a plain file), the platform reports it here, once per
// cause. The host installs a handler and decides what to show; without one nothing is shown.
// Reasons name the file or setting and what is wrong with it, never a secret.
#pragma once

#include <functional>
#include <string>
#include <string_view>

using DiagnosticHandler = std::function<void(std::string_view reason)>;

// Installs `handler` for the whole process (none: reasons are dropped); gives back the old one.
DiagnosticHandler setDiagnosticHandler(DiagnosticHandler handler);

// Hands `reason` to the installed handler, if any. Safe from any thread; the handler is called
// with no lock held by the platform, one reason at a time.
void reportDiagnostic(std::string_view reason);

// Like reportDiagnostic, but only the first time this process reports `reason` word for word,
// so a cause met at every look-up is told once.
void reportDiagnosticOnce(std::string_view reason);
