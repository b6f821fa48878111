// A module with nothing in it, linked to the platform library alone (and what that library
// links): the floor of loading a plug-in. Whatever else the plug-in's module loads counts
// against it.
extern "C" __attribute__((visibility("default"))) int emptyModuleEntry() { return 0; }
