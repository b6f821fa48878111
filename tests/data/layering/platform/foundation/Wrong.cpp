// The foundation sees nothing above it.
#include "platform/foundation/Object.h"
#include "platform/toolkit/NSView.h"
