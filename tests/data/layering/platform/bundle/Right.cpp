// Bundles see the toolkit and the foundation, and any system header, by name or by path.
#include <vector>
#include "base/Result.h"
#include "platform/foundation/Object.h"
#include "platform/toolkit/NSView.h"
#include "../toolkit/include/platform/toolkit/NSView.h"
#include "./include/platform/bundle/NSBundle.h"
