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

void SAPReader::noteWarning()
{
    warningFlag = true;
}

LogonSettings SAPReader::logonSettings() const
{
    LogonSettings s;
    s.hostName = expandString(hostName);
    s.login = expandString(login);
    s.password =
        expandSecret(password, QStringLiteral("the password names a variable that is not defined"));
    s.sysnr = expandString(sysnr);
    s.client = expandString(client);
    s.language = expandString(language);
    s.sysid = expandString(sysid);
    s.group = expandString(group);
    s.router = expandString(router);
    s.trace = trace;
    s.loadBalancing = loadBalancing;
    return s;
}

RetryPolicy SAPReader::retryPolicy() const
{
    return RetryPolicy{nRetry, sleepTime};
}
