// A shared object named like a plug-in but without its startup export.

extern "C" __attribute__((visibility("default"))) int aro_test_not_a_startup() { return 0; }
