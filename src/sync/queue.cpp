/* The message queue: a fixed ring of 8-byte messages from any number of threads to any
 * number of others. A put never blocks; a get waits on the message semaphore, then takes
 * the lock. The lock is never held while waiting on the semaphore. */
#include <string.h>

#include "sync/sync.h"

/***********************************************************************
 *      ZvsUtilQueueCreate
 *
 * Makes an empty queue: its slots, the semaphore that counts its messages and the
 * mutex that guards it.
 *
 * PARAMS
 *  capacity [I] Messages the queue holds; not 0.
 *
 * RETURNS
 *  Success: the queue.
 *  Failure: NULL, for a capacity of 0 or when a part cannot be made; the parts made
 *           are released.
 */
UTIL_QUEUE *WINAPI ZvsUtilQueueCreate(WORD capacity)
{
    UTIL_QUEUE *queue;

    if (capacity == 0)
        return NULL;
    queue = (UTIL_QUEUE *)ZvsUtilMemAlloc(1, sizeof(*queue));
    if (queue == NULL)
        return NULL;
    queue->capacity = capacity;
    /* The size is computed in 32 bits, so every 16-bit capacity fits. */
    queue->slots = (UTIL_QUEUE_MSG *)ZvsUtilMemAlloc(1, (DWORD)capacity * QUEUE_SLOT_SIZE);
    if (queue->slots != NULL)
        queue->msgSem = ZvsUtilSemCreate(capacity);
    if (queue->msgSem != NULL)
        queue->mutex = ZvsUtilMutexCreate();
    if (queue->mutex == NULL) {
        /* Not examined: for a queue that exists the destroy answers UTIL_OK. */
        ZvsUtilQueueDestroy(queue);
        return NULL;
    }
    memset(queue->slots, 0, (size_t)capacity * QUEUE_SLOT_SIZE);
    return queue;
}

/***********************************************************************
 *      ZvsUtilQueueDestroy
 *
 * Releases a queue and the messages it holds. Takes no lock and wakes nobody: no
 * thread may be inside or waiting in another call on the queue.
 *
 * PARAMS
 *  queue [I] A queue from ZvsUtilQueueCreate, or one that failed part-way there.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_NULL_OBJECT for a null queue.
 */
WORD WINAPI ZvsUtilQueueDestroy(UTIL_QUEUE *queue)
{
    if (queue == NULL)
        return UTIL_ERR_NULL_OBJECT;
    /* Only the parts that exist are released; a creation that failed part-way comes
     * here too. The results cannot change what the caller does next. */
    if (queue->slots != NULL)
        ZvsUtilMemFree(queue->slots);
    if (queue->msgSem != NULL)
        ZvsUtilSemDestroy(queue->msgSem);
    if (queue->mutex != NULL)
        ZvsUtilMutexDestroy(queue->mutex);
    ZvsUtilMemFree(queue);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilQueuePut
 *
 * Stores a message at the tail under the lock; never waits for room.
 *
 * PARAMS
 *  queue      [I] The queue.
 *  code       [I] Stored unchanged.
 *  shortParam [I] Stored unchanged.
 *  longParam  [I] Stored unchanged.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_QUEUE_FULL (nothing changes); UTIL_ERR_NULL_OBJECT;
 *  UTIL_ERR_SYSTEM when the lock failed.
 */
WORD WINAPI ZvsUtilQueuePut(UTIL_QUEUE *queue, WORD code, WORD shortParam, DWORD longParam)
{
    WORD status;
    UTIL_QUEUE_MSG *slot;

    if (queue == NULL)
        return UTIL_ERR_NULL_OBJECT;
    status = ZvsUtilMutexTake(queue->mutex, UTIL_WAIT_FOREVER);
    if (status != UTIL_OK)
        return status;
    if (queue->count == queue->capacity) {
        status = UTIL_ERR_QUEUE_FULL;
    } else {
        slot = &queue->slots[queue->putIndex];
        slot->code = code;
        slot->shortParam = shortParam;
        slot->longParam = longParam;
        if (++queue->putIndex == queue->capacity)
            queue->putIndex = 0;
        queue->count++;
        /* Signalled under the lock: a get woken here waits for the lock until this put
         * has released it, and then finds the message. The semaphore cannot be full,
         * since it counts exactly the messages held. */
        ZvsUtilSemSignal(queue->msgSem);
    }
    /* This thread took the mutex above and owns it, so the release cannot be refused. */
    ZvsUtilMutexRelease(queue->mutex);
    return status;
}

/***********************************************************************
 *      ZvsUtilQueueGet
 *
 * Waits for a message on the semaphore, then takes the oldest under the lock.
 *
 * PARAMS
 *  queue   [I] The queue.
 *  msg     [O] Receives the message, 8 bytes.
 *  timeout [I] Milliseconds; UTIL_WAIT_FOREVER waits without limit, 0 not at all.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_TIMEOUT; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM for a null
 *  `msg`; UTIL_ERR_SYSTEM when a wait failed; UTIL_ERR_QUEUE_EMPTY when the
 *  semaphore let the call through but no message was there.
 */
WORD WINAPI ZvsUtilQueueGet(UTIL_QUEUE *queue, UTIL_QUEUE_MSG *msg, DWORD timeout)
{
    WORD status;

    if (queue == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (msg == NULL)
        return UTIL_ERR_BAD_PARAM;
    /* The semaphore first and without the lock, so that a waiting get never keeps
     * the puts out. */
    status = ZvsUtilSemTake(queue->msgSem, timeout);
    if (status != UTIL_OK)
        return status;
    status = ZvsUtilMutexTake(queue->mutex, UTIL_WAIT_FOREVER);
    if (status != UTIL_OK)
        return status;
    if (queue->count == 0) {
        status = UTIL_ERR_QUEUE_EMPTY;
    } else {
        memcpy(msg, &queue->slots[queue->getIndex], QUEUE_SLOT_SIZE);
        if (++queue->getIndex == queue->capacity)
            queue->getIndex = 0;
        queue->count--;
    }
    /* As in a put: the mutex is this thread's, so the release cannot be refused. */
    ZvsUtilMutexRelease(queue->mutex);
    return status;
}
