/* Exported intrusive lists: thin entry points over list_core.cpp. */
#include "zvsutil.h"
#include "list_core.h"

/* The caller's records are handed to the core unchanged, so the two layouts must be
 * the same. */
ZVS_STATIC_ASSERT(sizeof(LinkNode) == sizeof(UTIL_LINK), link_node_size);
ZVS_STATIC_ASSERT(offsetof(LinkNode, next) == offsetof(UTIL_LINK, next), link_node_next);
ZVS_STATIC_ASSERT(offsetof(LinkNode, prev) == offsetof(UTIL_LINK, prev), link_node_prev);

/***********************************************************************
 *      ZvsUtilLinkToList
 *
 * Links a record first or last in a list.
 *
 * PARAMS
 *  head   [I/O] The list's head record.
 *  record [I/O] The record to link; it must be in no list.
 *  mode   [I]   0: directly after the head; any other value: after the last
 *               member, found by walking.
 *
 * RETURNS
 *  Nothing. A null head or record is ignored.
 */
void WINAPI ZvsUtilLinkToList(UTIL_LINK *head, UTIL_LINK *record, WORD mode)
{
    if (head == NULL || record == NULL)
        return;
    LinkNodeInto((LinkNode *)head, (LinkNode *)record, mode);
}

/***********************************************************************
 *      ZvsUtilUnlinkFromList
 *
 * Unlinks a record from whatever list holds it and clears both of its fields.
 *
 * PARAMS
 *  record [I/O] A member of a list, or a record in none (both fields null).
 *
 * RETURNS
 *  Nothing. A null record is ignored.
 */
void WINAPI ZvsUtilUnlinkFromList(UTIL_LINK *record)
{
    if (record == NULL)
        return;
    LinkNodeUnlink((LinkNode *)record);
}

/***********************************************************************
 *      ZvsUtilIsEntryInList
 *
 * Looks for a record by walking from the head itself.
 *
 * PARAMS
 *  head   [I/O] The list's head record, or NULL.
 *  record [I/O] The record sought; the head itself counts as found.
 *  option [I]   Exactly 1 unlinks the record found; other values only test.
 *
 * RETURNS
 *  1 when the record was found; 0 when not or for a null head.
 */
WORD WINAPI ZvsUtilIsEntryInList(UTIL_LINK *head, UTIL_LINK *record, WORD option)
{
    return LinkNodeFind((LinkNode *)head, (LinkNode *)record, option);
}
