// A simulated system of one test: TestSystem writes the file and points the RFC library at it
// for its lifetime, then points it back and removes the file.
#pragma once

#include <sapsim_fixture.h>

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace sapsim::fixture {

class TestSystem
{
public:
    using Build = std::function<void(SystemWriter &)>;
    enum class Select
    {
        Now,  // SAPSIM_SYSTEM names the file until the object goes
        OnUse // only within use(): for a test that keeps several systems at once
    };

    // Writes a fresh file named after `name` with what `build` adds (nothing else: a system
    // without a logon is a case too), and selects it as `select` says.
    explicit TestSystem(const std::string &name, const Build &build = {},
                        Select select = Select::Now);
    ~TestSystem();
    TestSystem(const TestSystem &) = delete;
    TestSystem &operator=(const TestSystem &) = delete;

    const std::string &path() const { return path_; }
    QString filePath() const { return QString::fromStdString(path_); }
    // SAPSIM_SYSTEM names this file while the returned object lives.
    [[nodiscard]] UseSystem use() const { return UseSystem(path_); }

private:
    std::string path_;
    std::optional<UseSystem> selection_;
};

// The demo logon and the table readers: what most systems start with.
void addStandard(SystemWriter &writer);

} // namespace sapsim::fixture
