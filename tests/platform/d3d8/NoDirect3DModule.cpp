// A run-time module that loads but exports no Direct3DCreate8.
extern "C" __attribute__((visibility("default"))) int NotDirect3DCreate8() { return 8; }
