/* Rewiring of the intrusive lists, free of the platform. The records belong to the
 * callers: nothing here allocates, frees or touches anything but the two link fields. */
#include <stddef.h>
#include "list_core.h"

void LinkNodeInto(LinkNode *head, LinkNode *record, uint16_t mode)
{
    if (mode == 0) {
        record->next = head->next;
        record->prev = head;
        if (head->next != NULL)
            head->next->prev = record;
        head->next = record;
        return;
    }
    /* There is no tail pointer: the end is found by walking, the head itself when the
     * list is empty. */
    LinkNode *last = head;
    while (last->next != NULL)
        last = last->next;
    record->next = NULL;
    record->prev = last;
    last->next = record;
}

void LinkNodeUnlink(LinkNode *record)
{
    if (record->prev != NULL)
        record->prev->next = record->next;
    if (record->next != NULL)
        record->next->prev = record->prev;
    record->next = NULL;
    record->prev = NULL;
}

uint16_t LinkNodeFind(LinkNode *head, LinkNode *record, uint16_t option)
{
    for (LinkNode *node = head; node != NULL; node = node->next) {
        if (node == record) {
            if (option == 1)
                LinkNodeUnlink(node);
            return 1;
        }
    }
    return 0;
}
