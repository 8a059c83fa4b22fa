#include "tools/sample_data/sample_tree.h"

// STAND-IN until this part of the generator is written: writes nothing.
void sample_write_pictures(SampleOutput *) {}
