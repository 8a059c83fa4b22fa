// List operations of the physics element records.
#include "physics/physics_records.h"

ListNode<ContactRecord> *list_phys_contact_append(List<ContactRecord> *list) {
    return list_append(list, ContactRecord{});
}
