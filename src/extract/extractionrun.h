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

// Sets the run's expected row count from the row limit or, without a filter, from the table's
// row count less the skipped rows; it stays unknown otherwise. Needs the primary reader's
// connection and the run's rowSkip and rowsLeft. True when the run must end: a count that
// broke the connection could not open it again.
bool takeExpectedRowCount(SAPReader *reader);
