#include "sapreader.h"

#include <globalparameters.h>

int SAPReader::runState() const
{
    return globalParams ? globalParams->runState.load() : int(GlobalParameters::Idle);
}

void SAPReader::failRun()
{
    if (globalParams)
        globalParams->runState = GlobalParameters::Failed;
    errorFlag = true;
}

bool SAPReader::runIsGoing() const
{
    return runState() == GlobalParameters::Running && !errorFlag && !stopRequested;
}
