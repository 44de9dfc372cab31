// zelreg's program as a function that the tools' fuzz target calls.
#define main ZelregMain
#include "platform/tools/zelreg.cpp"
