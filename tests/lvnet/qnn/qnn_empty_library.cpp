// A library that opens and offers none of the QNN entry points.

extern "C" __attribute__((visibility("default"))) int LvQnnEmptyLibraryMarker() { return 1; }
