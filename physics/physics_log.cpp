// The physics log.
#include "physics/physics_log.h"

// Keeps text lines in one global list and prints them in order, leaving the list unchanged.
List<char *> physics_log_lines;

void phys_write_log(FILE *file) {
    if (!file) return;
    for (ListNode<char *> *node = physics_log_lines.first; node; node = node->next)
        fprintf(file, "%s\n", node->value ? node->value : "");
    fclose(file);
}
