#pragma once

#include "sap/connectionowner.h"
#include "sap/result.h"

// The result with its error told to the owner, once: what is handed on has no error left to
// tell.
inline Result told(ConnectionOwner &owner, Result result)
{
    if (const SapError *error = result.error())
        owner.fail(*error);
    return result.goesOn() ? Result::on() : Result::end();
}
