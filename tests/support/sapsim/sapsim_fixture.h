// Helpers for tests that need a simulated SAP system:
//   - SystemWriter (sapsim/writer) makes a system file with the simulator's schema;
//   - addStandardLogon/addStandardReaders give it the demo system's logon and functions;
//   - UseSystem points the RFC library at a file for the lifetime of the object;
//   - rfcApi() loads build/bin/libsapnwrfc.so at run time and resolves its entry points.
#pragma once

#include <sap/rfcentrypoints.h>
#include <sapnwrfc/sapnwrfc_api.h>
#include <standard_system.h>
#include <system_writer.h>

#include <string>
#include <string_view>
#include <vector>

namespace sapsim::fixture {

// The demo logon and the five table readers with EM_GET_NUMBER_OF_ENTRIES
// (sapsim/writer/standard_system.h).
using sapsim::addStandardLogon;
using sapsim::addStandardReaders;

// A fresh path for a system file in a folder of this process, named after `name`.
std::string systemFilePath(const std::string &name);

// Sets SAPSIM_SYSTEM to `path` and restores the previous value on destruction.
class UseSystem
{
public:
    explicit UseSystem(const std::string &path);
    ~UseSystem();
    UseSystem(const UseSystem &) = delete;
    UseSystem &operator=(const UseSystem &) = delete;

private:
    std::string previous_;
    bool hadPrevious_;
};

// The plug-in's own list of entry points, and the version query that only tests ask for.
struct RfcApi
{
    RfcGetVersionFn RfcGetVersion = nullptr;
#define SAPSIM_FIXTURE_DECLARE(name) name##Fn name = nullptr;
    ORVANTO_RFC_ENTRY_POINTS(SAPSIM_FIXTURE_DECLARE, SAPSIM_FIXTURE_DECLARE)
#undef SAPSIM_FIXTURE_DECLARE
};

// The library in build/bin (ORVANTO_BIN_DIR when set), loaded once; aborts with a message
// when it cannot be loaded or lacks a required entry point (an optional one may stay null).
const RfcApi &rfcApi();
std::string rfcLibraryPath();

std::u16string u16(std::string_view utf8);
std::string u8(std::u16string_view utf16);
std::string u8(const SAP_UC *zeroTerminated);

// Opens a connection with the demo logon (overridable per parameter); null on failure.
RFC_CONNECTION_HANDLE openStandard(RFC_ERROR_INFO *error, const std::string &password = "demo",
                                   const std::string &user = "user",
                                   const std::string &client = "800");

// One call of a table reader through the C interface, as a client makes it.
struct ReaderCall
{
    std::string function = "BBP_RFC_READ_TABLE";
    std::string table;
    std::vector<std::string> fields;  // FIELDS rows in; empty asks for all fields
    std::vector<std::string> options; // OPTIONS rows
    int rowSkips = 0;
    int rowCount = 0;
    std::string delimiter; // DELIMITER, not set when empty
    std::string noData;    // NO_DATA, not set when empty
};

struct ReaderField
{
    std::string name;
    int offset;
    int length;
    std::string type;
    std::string text;
};

struct ReaderResult
{
    RFC_RC rc = RFC_OK;
    std::string key;
    std::string message;
    std::vector<ReaderField> fields;
    std::vector<std::u16string> lines;   // DATA lines at their full width
    std::vector<std::string> returnRows; // "TYPE,ID,NUMBER,MESSAGE", trimmed
};

// Describes, creates, fills, invokes and reads back; destroys the function. The connection
// stays as the call left it (a failed call may have broken it).
ReaderResult callReader(RFC_CONNECTION_HANDLE connection, const ReaderCall &call);

// DATA line as UTF-8 with trailing blanks removed.
std::string trimmedLine(const std::u16string &line);

} // namespace sapsim::fixture
