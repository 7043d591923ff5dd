// The entry point on POSIX systems, whose arguments already are UTF-8 text.
#include "platform/entry.h"

int main(int argc, char** argv) { return vantrel::platform::program_main(argc, argv); }
