/*
 * Holds one pool pointer per thread, null until set.
 */
#include "CallSlots.h"

QSemaphore *&CallSlots::Current()
{
    static thread_local QSemaphore *current = nullptr;
    return current;
}
