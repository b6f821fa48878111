// Bundles see the toolkit and the foundation, and any system header.
#include <vector>
#include "platform/foundation/Object.h"
#include "platform/toolkit/NSView.h"
