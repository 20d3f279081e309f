#pragma once
// bash completion of velkforPC, written from the command-line table (CommandLine.cpp) at
// build time, so that it offers exactly the options and fixed words the program knows.
#include <ostream>

// The completion script: a function _velkforPC, registered for velkforPC.
void VelkWriteBashCompletion(std::ostream& out);
