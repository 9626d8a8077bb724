#pragma once

class ActionItem;
class SAPReader;

// The row producers of a SAPReader run: true ends the output, false made one row ready on pin 0.
bool planRun(ActionItem *action);
bool nextRowSingle(ActionItem *action);
bool nextRowMerged(ActionItem *action);

// Waits until every started reader has handed over its block. True when the run must end
// instead: it is no longer going (a reader failed, a stop came) or the readers' blocks do not
// hold the same number of rows as the primary reader's.
bool waitForStartedReaders(SAPReader *reader);
