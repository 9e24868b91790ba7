// A shared library without the entries of a component.
extern "C" int pxnotcomp_answer() { return 42; }
