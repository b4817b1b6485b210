// A library that is not a plug-in: it has no get_interface.
extern "C" int something_else() { return 1; }
