#pragma once

class ActionItem;
class SAPReader;

// The key-range plan of planRun, once the table is described over the primary connection and
// the row buffer is allocated: reads the key from DD03L, groups the columns with the key on
// every connection, starts the reading threads and delivers the first row. True ends the run.
bool planKeyRanges(SAPReader *reader);

// The row producer of a key-range run.
bool nextRowKeyRanges(ActionItem *action);
