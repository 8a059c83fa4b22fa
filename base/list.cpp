// The integer list's operations: the list template instantiated for int32.
#include "base/list.h"

// Each function hands its arguments unchanged to the matching list template, so cursor moves,
// cache dropping and null results follow the template's rules; removals pass no release function,
// as integers own nothing.
IntListNode *intlist_append(IntList *list, int32_t value) { return list_append(list, value); }

IntListNode *intlist_prepend(IntList *list, int32_t value) { return list_prepend(list, value); }

IntListNode *intlist_insert_after_cursor(IntList *list, int32_t value) {
    return list_insert_after_cursor(list, value);
}

IntListNode *intlist_get_at(IntList *list, int32_t i) { return list_get_at(list, i); }

void intlist_remove_at(IntList *list, int32_t i) { list_remove_at(list, i); }

void intlist_clear(IntList *list) { list_clear(list); }
