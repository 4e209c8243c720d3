/* Exported intrusive lists: thin entry points over list_core.c. */
#include "zvsutil.h"
#include "list_core.h"

/* The caller's records are handed to the core unchanged, so the two layouts must be
 * the same. */
ZVS_STATIC_ASSERT(sizeof(LinkNode) == sizeof(UTIL_LINK), link_node_size);
ZVS_STATIC_ASSERT(offsetof(LinkNode, next) == offsetof(UTIL_LINK, next), link_node_next);
ZVS_STATIC_ASSERT(offsetof(LinkNode, prev) == offsetof(UTIL_LINK, prev), link_node_prev);

/*
 * ZvsUtilLinkToList
 *   [I/O] head    the list's head record
 *   [I/O] record  the record to link; it must be in no list
 *   [I]   mode    0 links it first, directly after the head; any other value links it
 *                 after the last member (found by walking)
 * RETURNS
 *   Nothing. A null head or record is ignored.
 */
void WINAPI ZvsUtilLinkToList(UTIL_LINK *head, UTIL_LINK *record, WORD mode)
{
    if (head == NULL || record == NULL)
        return;
    LinkNodeInto((LinkNode *)head, (LinkNode *)record, mode);
}

/*
 * ZvsUtilUnlinkFromList
 *   [I/O] record  a member of a list, or a record in none (both fields null)
 * RETURNS
 *   Nothing. The neighbours are joined and both of the record's fields cleared; a
 *   null record is ignored.
 */
void WINAPI ZvsUtilUnlinkFromList(UTIL_LINK *record)
{
    if (record == NULL)
        return;
    LinkNodeUnlink((LinkNode *)record);
}

/*
 * ZvsUtilIsEntryInList
 *   [I/O] head    the list's head record, or NULL
 *   [I/O] record  the record sought; the head itself counts as found
 *   [I]   option  exactly 1 unlinks the record when it is found; other values only test
 * RETURNS
 *   1 when the record was found; 0 when it was not or the head is null.
 */
WORD WINAPI ZvsUtilIsEntryInList(UTIL_LINK *head, UTIL_LINK *record, WORD option)
{
    return LinkNodeFind((LinkNode *)head, (LinkNode *)record, option);
}
