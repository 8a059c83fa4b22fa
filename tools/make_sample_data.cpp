// Writes the game's sample data tree under the folder given as the first
// argument (the current folder without one): config.txt, repertoire.ini and
// everything under data/. Every run writes the same bytes.
#include <cstdio>
#include <string>

#include "tools/sample_data/sample_tree.h"

int main(int argc, char **argv) {
    std::string root = argc > 1 ? argv[1] : ".";
    if (!sample_write_tree(root)) {
        fprintf(stderr, "make_sample_data: the tree under %s is incomplete\n", root.c_str());
        return 1;
    }
    return 0;
}
