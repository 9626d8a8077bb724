#pragma once

// The result of one step of talking to SAP or of running an extraction. Failed means the step
// did not complete: it was logged where it went wrong, or the run was no longer going.
enum class Step
{
    Ok,
    Failed
};
