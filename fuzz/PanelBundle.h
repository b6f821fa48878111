// The built panel's bundle for the fuzz targets that make panels: a fuzz target is a program in
// no bundle, so the panel's bundle (its interface file, titles and icons) is its main bundle, and
// the titles are English.
#pragma once

#include <cstdlib>

inline int usePanelBundle() {
    setenv("PDE_MAIN_BUNDLE", BC_BUNDLE_DIR, 1);
    setenv("PDE_LANGUAGES", "en", 1);
    return 0;
}
