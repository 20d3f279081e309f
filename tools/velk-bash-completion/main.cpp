// velk-bash-completion: writes velkforPC's bash completion from its command-line table, at
// build time. Usage: velk-bash-completion FILE
#include <cstdio>
#include <fstream>

#include "tray/commands/BashCompletion.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velk-bash-completion FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    VelkWriteBashCompletion(out);
    out.close();
    if (!out) {
        std::fprintf(stderr, "velk-bash-completion: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
