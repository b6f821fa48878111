// The plug-in never sees the host; nothing but tests sees tests/.
#include "host/PlugInHost.h"
#include <tests/support/Texts.h>
