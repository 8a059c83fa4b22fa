/*
 * Passes one SampleOutput through five writers; clearing ok stops none of the later ones.
 */
#include "tools/sample_data/sample_tree.h"

bool sample_write_tree(const std::string &root) {
    SampleOutput out;
    out.root = root;
    sample_write_startup(&out);
    sample_write_pictures(&out);
    sample_write_music(&out);
    sample_write_levels(&out);
    sample_write_characters(&out);
    return out.ok;
}
