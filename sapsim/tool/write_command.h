// sapsim write: a second user who writes a table of a system file while runs read it.
#pragma once

namespace sapsim {

extern const char *const kWriteUsage;

// The arguments after "write"; the exit code.
int runWrite(int argc, char **argv);

} // namespace sapsim
