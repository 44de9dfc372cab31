// zelevents' program as a function that the tools' fuzz target calls.
#define main ZeleventsMain
#include "platform/tools/zelevents.cpp"
