/*
 * Lets a test talk to a simulated SAP system through the C interface. UseSystem names the system
 * file in the environment, rfcApi() loads the library on first use, openStandard() logs on and
 * callReader() makes one complete table reader call. Text crosses the interface as UTF-16, so
 * u16() and u8() convert at every step. The variable must name the wanted file before the
 * connection is opened. The files live in one folder per process, which an exit handler removes.
 */
#include "sapsim_fixture.h"

#include <QByteArray>
#include <QtGlobal>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace sapsim::fixture {

namespace {

// A fresh folder of this process, gone when it ends: process ids come round again, and a
// folder named after one would hand a later run the files of an earlier one. Never freed, so
// that it outlives the handler that removes it.
const std::filesystem::path &testFolder()
{
    static const std::filesystem::path *folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sapsim-test-XXXXXX").string();
        // mkdtemp replaces the six X in place, so `pattern` holds the real folder name from here
        // on.
        if (!::mkdtemp(pattern.data())) {
            std::perror("sapsim test folder");
            std::abort();
        }
        // The handler runs after the static has been set, so testFolder() only returns the same
        // path there. The error_code overload reports a failed removal without throwing out of an
        // exit handler.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(testFolder(), ignored);
        });
        return new std::filesystem::path(pattern);
    }();
    return *folder;
}

} // namespace

std::string systemFilePath(const std::string &name)
{
    static std::atomic<int> counter{0};
    // The counter keeps two files of the same name apart: asking twice for "logon" as the first
    // calls gives 1-logon.sqlite and 2-logon.sqlite.
    return (testFolder() / (std::to_string(++counter) + "-" + name + ".sqlite")).string();
}

// Through Qt, which locks the environment: the test watchdog's thread reads it meanwhile, and
// a bare setenv may move the table under its feet.
UseSystem::UseSystem(const std::string &path)
{
    // qgetenv gives an empty value both for a variable that is unset and for one set to nothing,
    // so the destructor needs this flag to tell them apart.
    hadPrevious_ = qEnvironmentVariableIsSet("SAPSIM_SYSTEM");
    previous_ = qgetenv("SAPSIM_SYSTEM").toStdString();
    qputenv("SAPSIM_SYSTEM", QByteArray::fromStdString(path));
}

// Each object restores what it found, so nested selections must end in reverse order of their
// creation.
UseSystem::~UseSystem()
{
    if (hadPrevious_)
        qputenv("SAPSIM_SYSTEM", QByteArray::fromStdString(previous_));
    else
        qunsetenv("SAPSIM_SYSTEM");
}

std::string rfcLibraryPath()
{
    // An ORVANTO_BIN_DIR that is set but empty counts as not set, and the folder compiled in is
    // used.
    const char *bin = std::getenv("ORVANTO_BIN_DIR");
    return std::string(bin && *bin ? bin : ORVANTO_BUILD_BIN_DIR) + "/libsapnwrfc.so";
}

namespace {

// F is deduced from the member to be filled, so the cast takes that entry point's own signature. A
// missing symbol ends the process, since a test could only crash later on the null pointer.
template <class F> void resolve(void *library, const char *name, F &target)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "sapsim fixture: %s lacks %s\n", rfcLibraryPath().c_str(), name);
        std::abort();
    }
    target = reinterpret_cast<F>(symbol);
}

} // namespace

const RfcApi &rfcApi()
{
    static const RfcApi api = [] {
        // The handle is never closed: the pointers in the returned table have to stay valid until
        // the process ends.
        void *library = dlopen(rfcLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "sapsim fixture: cannot load %s: %s\n", rfcLibraryPath().c_str(),
                         dlerror());
            std::abort();
        }
        RfcApi a;
        resolve(library, "RfcGetVersion", a.RfcGetVersion);
#define SAPSIM_FIXTURE_REQUIRED(name) resolve(library, #name, a.name);
#define SAPSIM_FIXTURE_OPTIONAL(name) a.name = reinterpret_cast<name##Fn>(dlsym(library, #name));
        ORVANTO_RFC_ENTRY_POINTS(SAPSIM_FIXTURE_REQUIRED, SAPSIM_FIXTURE_OPTIONAL)
#undef SAPSIM_FIXTURE_REQUIRED
#undef SAPSIM_FIXTURE_OPTIONAL
        return a;
    }();
    return api;
}

// Takes the lead byte's payload bits, then adds six bits per following byte. For C3 A4 that is
// 0x03, then (0x03 << 6) | 0x24 = 0xE4. The input has to be valid UTF-8; a sequence cut off at the
// end just stops there.
std::u16string u16(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper
        // bits 0x3D give D83D and lower bits 0x200 give DE00.
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string u8(std::u16string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Joins a pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit
        // is used up here, hence the extra step of i. A high surrogate at the very end stays as it
        // is and takes three bytes below.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string u8(const SAP_UC *zeroTerminated)
{
    std::size_t n = 0;
    // A null pointer counts as length 0 and gives an empty string.
    while (zeroTerminated && zeroTerminated[n])
        ++n;
    return u8(std::u16string_view(zeroTerminated, n));
}

RFC_CONNECTION_HANDLE openStandard(RFC_ERROR_INFO *error, const std::string &password,
                                   const std::string &user, const std::string &client)
{
    // The parameters hold bare pointers into these strings, so the array has to live until
    // RfcOpenConnection has returned.
    const std::u16string values[] = {u"127.0.0.1", u"50", u16(client), u16(user), u16(password)};
    const RFC_CONNECTION_PARAMETER params[] = {
        {u"ashost", values[0].c_str()}, {u"sysnr", values[1].c_str()},
        {u"client", values[2].c_str()}, {u"user", values[3].c_str()},
        {u"passwd", values[4].c_str()}, {u"lang", u"EN"}};
    return rfcApi().RfcOpenConnection(params, 6, error);
}

namespace {

std::string trimmed(std::u16string value)
{
    while (!value.empty() && value.back() == u' ')
        value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && value[start] == u' ')
        ++start;
    return u8(std::u16string_view(value).substr(start));
}

std::string charsOf(DATA_CONTAINER_HANDLE row, const char16_t *name, unsigned length)
{
    // The return code is not looked at; the '#' filling makes a field that was not written show up
    // in the result, where blanks would be trimmed away.
    std::u16string buffer(length, u'#');
    rfcApi().RfcGetChars(row, name, buffer.data(), length, nullptr);
    return trimmed(buffer);
}

} // namespace

// Leading blanks stay, unlike in trimmed(): the offsets in FIELDS count from the start of the
// line.
std::string trimmedLine(const std::u16string &line)
{
    std::u16string value = line;
    while (!value.empty() && value.back() == u' ')
        value.pop_back();
    return u8(value);
}

ReaderResult callReader(RFC_CONNECTION_HANDLE connection, const ReaderCall &call)
{
    const RfcApi &rfc = rfcApi();
    ReaderResult result;
    RFC_ERROR_INFO error{};
    RFC_FUNCTION_DESC_HANDLE desc =
        rfc.RfcGetFunctionDesc(connection, u16(call.function).c_str(), &error);
    // Without a description there is no function yet, so nothing has to be destroyed on this way
    // out.
    if (!desc) {
        result.rc = error.code;
        result.key = u8(error.key);
        result.message = u8(error.message);
        return result;
    }
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(desc, &error);
    auto setChars = [&](const char16_t *name, const std::string &value) {
        const std::u16string v = u16(value);
        rfc.RfcSetChars(function, name, v.data(), unsigned(v.size()), nullptr);
    };
    setChars(u"QUERY_TABLE", call.table);
    if (!call.delimiter.empty())
        setChars(u"DELIMITER", call.delimiter);
    if (!call.noData.empty())
        setChars(u"NO_DATA", call.noData);
    rfc.RfcSetInt(function, u"ROWSKIPS", call.rowSkips, nullptr);
    rfc.RfcSetInt(function, u"ROWCOUNT", call.rowCount, nullptr);
    // One variable serves OPTIONS, FIELDS, RETURN and DATA in turn; each RfcGetTable call points
    // it at the next table.
    RFC_TABLE_HANDLE table = nullptr;
    rfc.RfcGetTable(function, u"OPTIONS", &table, nullptr);
    for (const std::string &option : call.options) {
        const std::u16string v = u16(option);
        rfc.RfcSetCharsByIndex(rfc.RfcAppendNewRow(table, nullptr), 0, v.data(), unsigned(v.size()),
                               nullptr);
    }
    rfc.RfcGetTable(function, u"FIELDS", &table, nullptr);
    for (const std::string &field : call.fields) {
        const std::u16string v = u16(field);
        rfc.RfcSetCharsByIndex(rfc.RfcAppendNewRow(table, nullptr), 0, v.data(), unsigned(v.size()),
                               nullptr);
    }
    result.rc = rfc.RfcInvoke(connection, function, &error);
    result.key = u8(error.key);
    result.message = u8(error.message);
    unsigned count = 0;
    // Read before the return code is checked, so the messages of a failed call are kept too. When
    // RETURN cannot be fetched, returnRows stays empty.
    if (rfc.RfcGetTable(function, u"RETURN", &table, nullptr) == RFC_OK &&
        rfc.RfcGetRowCount(table, &count, nullptr) == RFC_OK) {
        for (unsigned i = 0; i < count; ++i) {
            rfc.RfcMoveTo(table, i, nullptr);
            RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(table, nullptr);
            result.returnRows.push_back(charsOf(row, u"TYPE", 1) + "," + charsOf(row, u"ID", 20) +
                                        "," + charsOf(row, u"NUMBER", 3) + "," +
                                        charsOf(row, u"MESSAGE", 220));
        }
    }
    if (result.rc == RFC_OK) {
        // FIELDS works both ways: the names asked for went in, and the description of the columns
        // is read from it after the call.
        rfc.RfcGetTable(function, u"FIELDS", &table, nullptr);
        rfc.RfcGetRowCount(table, &count, nullptr);
        for (unsigned i = 0; i < count; ++i) {
            rfc.RfcMoveTo(table, i, nullptr);
            RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(table, nullptr);
            ReaderField f;
            f.name = charsOf(row, u"FIELDNAME", 100);
            rfc.RfcGetInt(row, u"OFFSET", &f.offset, nullptr);
            rfc.RfcGetInt(row, u"LENGTH", &f.length, nullptr);
            f.type = charsOf(row, u"TYPE", 10);
            f.text = charsOf(row, u"FIELDTEXT", 200);
            result.fields.push_back(f);
        }
        rfc.RfcGetTable(function, u"DATA", &table, nullptr);
        rfc.RfcGetRowCount(table, &count, nullptr);
        std::u16string buffer(9000, u'#');
        for (unsigned i = 0; i < count; ++i) {
            rfc.RfcMoveTo(table, i, nullptr);
            RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(table, nullptr);
            rfc.RfcGetCharsByIndex(row, 0, buffer.data(), 9000, nullptr);
            // push_back copies the buffer, so it can be reused for the next row and each line is
            // 9000 characters long.
            result.lines.push_back(buffer);
        }
    }
    // The table and row handles belong to the function and end with it; everything in the result
    // is a copy.
    rfc.RfcDestroyFunction(function, nullptr);
    return result;
}

} // namespace sapsim::fixture
