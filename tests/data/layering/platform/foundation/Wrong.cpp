// The foundation sees nothing above it.
#include "platform/foundation/Object.h"
#include "platform/toolkit/NSView.h" // forbidden
#include "../toolkit/NSGeometry.h" // forbidden
#include "../../platform/printing/include/platform/printing/PPDFile.h" // forbidden
// Nor anything out of the parts, or out of the tree.
#include "../../bundle/Info.h" // forbidden
#include "../../../outside.h" // forbidden
