#pragma once

#include <functional>
#include <memory>

class ActionItem;
class ActionRunner;
class GlobalParameters;
class XMLNode;
struct RunOptions;

// orvanto-run --database: runs the action into a PostgreSQL table, all or nothing. setRunner is
// called with the runner once it exists and with null once it is done, so that Ctrl+C can stop
// it. Returns the exit code.
int runIntoDatabase(const RunOptions &options, const XMLNode &node,
                    std::unique_ptr<ActionItem> &action, GlobalParameters *globals,
                    const std::function<void(ActionRunner *)> &setRunner);
