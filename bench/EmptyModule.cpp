// A module with nothing in it, linked to the libraries the plug-in's module links: the floor of
// loading a plug-in.
extern "C" __attribute__((visibility("default"))) int emptyModuleEntry() { return 0; }
