/* The platform-free arithmetic of the handle table: slot numbers, the probe counter and
 * the used count. Locking, allocation and the process-wide state are handles.c's. */
#ifndef ZVS_HANDLE_CORE_H
#define ZVS_HANDLE_CORE_H

#include <stddef.h>
#include <stdint.h>

/* The table made for a size argument of 0, and the bound every table stays below. */
#define HANDLE_DEFAULT_CAPACITY 4096
#define HANDLE_CAPACITY_LIMIT 8192

/* One slot. Lookups read the fields without a lock, so each is accessed as one
 * indivisible 32-bit value, and writers store the param before the handle. */
typedef struct HandleSlot {
    volatile uint32_t handle; /* 0 marks a free slot */
    volatile uint32_t param;
} HandleSlot;

/* Both fields of a slot as one state of it; the 64-bit build reads them in one access. */
typedef union HandleSnapshot {
    uint64_t both;
    struct {
        uint32_t handle;
        uint32_t param;
    } fields;
} HandleSnapshot;

typedef struct HandleTable {
    HandleSlot *slots; /* null while no table exists */
    uint16_t capacity;
    uint32_t counter;
    uint16_t usedCount;
    /* capacity - 1 when the capacity is a power of two (the default 4096), so that
     * the slot of a value is a mask instead of a division; 0 otherwise. */
    uint32_t slotMask;
} HandleTable;

/* Slot count for a size argument: 0 gives the default; any other value is taken as
 * it stands and halved, dropping any remainder, while it is HANDLE_CAPACITY_LIMIT or
 * more. */
uint16_t HandleCapacityFor(uint16_t size);
/* Makes `table` an empty table over `slots`, which has room for `capacity` slots. */
void HandleTableReset(HandleTable *table, HandleSlot *slots, uint16_t capacity);
/* Issues a handle for `param`; 0 when no table exists or every slot is occupied.
 * The caller holds the table's lock. */
uint32_t HandleTableIssue(HandleTable *table, uint32_t param);
/* The slot number of a counter value: value mod capacity. */
static inline uint32_t HandleSlotIndex(const HandleTable *table, uint32_t value)
{
    if (table->slotMask != 0)
        return value & table->slotMask;
    return table->capacity != 0 ? value % table->capacity : 0;
}

/* The slot holding `handle`, or null when the handle is 0 or not in the table. Inline,
 * since turning a handle into its param is the table's most frequent call. */
static inline HandleSlot *HandleTableFind(const HandleTable *table, uint32_t handle)
{
    /* Handle 0 must not match a free slot, whose handle field is 0 as well. */
    if (table->slots == NULL || handle == 0)
        return NULL;
    HandleSlot *slot = &table->slots[HandleSlotIndex(table, handle - 1)];
    return slot->handle == handle ? slot : NULL;
}

#ifdef ZVS_HANDLE_TEST_HOOKS
/* Test programs that compile the table into themselves are called after every read that
 * a lookup without the lock makes of a slot, so that they can change the slot between
 * two reads as another thread could. The DLL is never built with this. */
void HandleLookupRead(const HandleSlot *slot);
#define HANDLE_LOOKUP_READ(slot) HandleLookupRead(slot)
#else
#define HANDLE_LOOKUP_READ(slot) ((void)0)
#endif

/* Reads `slot` without the lock into `state`: 1 when `state` is one state the slot held,
 * a handle with its own param (or 0, mid-deletion); 0 when the slot changed between the
 * reads, which only the 32-bit build can see. Every lookup without the lock reads slots
 * through here. */
static inline int HandleSlotRead(const HandleSlot *slot, HandleSnapshot *state)
{
#if UINTPTR_MAX > 0xFFFFFFFFu
    /* A slot read in one 64-bit access cannot mix two states of it. */
    state->both = ((const volatile HandleSnapshot *)slot)->both;
    HANDLE_LOOKUP_READ(slot);
    return 1;
#else
    /* Without the lock the slot may be freed and given to a newer handle between the
     * reads. A handle does not come back to its slot before the counter wraps, so if
     * the slot holds the same handle both before and after the param is read, that
     * param was its own (or 0, mid-deletion), never an older or a newer handle's. */
    uint32_t before = slot->handle;
    HANDLE_LOOKUP_READ(slot);
    state->fields.param = slot->param;
    HANDLE_LOOKUP_READ(slot);
    state->fields.handle = slot->handle;
    HANDLE_LOOKUP_READ(slot);
    return before == state->fields.handle;
#endif
}

/* The param of `handle`, or 0 when it is not in the table. Needs no lock. */
static inline uint32_t HandleTableParam(const HandleTable *table, uint32_t handle)
{
    if (table->slots == NULL)
        return 0;
    const HandleSlot *slot = &table->slots[HandleSlotIndex(table, handle - 1)];
    /* A slot that changed while it was read no longer holds the handle, or did not yet.
     * Handle 0 must not match a free slot, whose handle field is 0 as well. */
    HandleSnapshot state;
    int found = HandleSlotRead(slot, &state) & (state.fields.handle == handle) & (handle != 0);
    return found ? state.fields.param : 0;
}
/* Frees the slot of `handle` and returns its param; 0 when it is not in the table.
 * The caller holds the table's lock. */
uint32_t HandleTableRelease(HandleTable *table, uint32_t handle);
/* The handle in the lowest-numbered slot whose param is `param`, or 0. Needs no lock. */
uint32_t HandleTableByParam(const HandleTable *table, uint32_t param);

#endif
