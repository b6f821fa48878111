// The line reading that the configuration, the code lists and cups-files.conf share: the base's
// (base/Text.h), by the names the queue side's readers use.
#pragma once

#include "base/Text.h"

namespace queue::detail {

using base::firstWord;
using base::isBlank;
using base::Lines;
using base::trimmed;

}  // namespace queue::detail
