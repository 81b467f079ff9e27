// The public headers compiled as C++: the same probe as the C one.
#include "public_headers.c"
