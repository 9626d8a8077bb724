/*
 * Writes a system file, selects it if asked, and undoes both on destruction.
 */
#include "testsystem.h"

#include <filesystem>

namespace sapsim::fixture {

TestSystem::TestSystem(const std::string &name, const Build &build, Select select)
    : path_(systemFilePath(name))
{
    {
        // The inner block destroys the writer before the file is selected, so the library never
        // meets a half-written system.
        SystemWriter writer(path_);
        if (build)
            build(writer);
        writer.commit();
    }
    if (select == Select::Now)
        selection_.emplace(path_);
}

TestSystem::~TestSystem()
{
    selection_.reset();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void addStandard(SystemWriter &writer)
{
    addStandardLogon(writer);
    addStandardReaders(writer);
}

} // namespace sapsim::fixture
