/*
 * Releases SapConnection::wakePermits on woken_ in one call, through SyncPoints.
 */
#include "throttle.h"

#include "sap/sapconnection.h"

void Throttle::wake()
{
    SyncPoints::release(woken_, SapConnection::wakePermits);
}
