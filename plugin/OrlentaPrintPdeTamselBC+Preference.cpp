// The panel's `Preference` group. Nothing is stored under the preference name: the hooks only
// empty the preference cache, which nothing fills.
#include "plugin/OrlentaPrintPdeTamselBC.h"

void OrlentaPrintPdeTamselBC::CheckPreference() {}

void OrlentaPrintPdeTamselBC::GetUserPreference() {
    prefHoldButtonFlag = 0;
    prefMainCodeCBBooleanRef = nullptr;
    prefMainCodeStringRef = nullptr;
    prefSubCodeCBBooleanRef = nullptr;
    prefSubCodeStringRef = nullptr;
}

bool OrlentaPrintPdeTamselBC::SaveUserPreference() { return false; }
