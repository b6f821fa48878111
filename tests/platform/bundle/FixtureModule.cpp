// The module of the fixture bundle: one exported function, whose address the tests look up.
extern "C" __attribute__((visibility("default"))) int fixtureModuleFunction() { return 42; }
