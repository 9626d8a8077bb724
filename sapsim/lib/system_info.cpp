// RFC_SYSTEM_INFO: what a client learns of the system it is logged on to, the offset of the
// server's clock from UTC among it (sim_system 'timezone_offset_minutes', 'daylight_saving').
#include "error_info.h"
#include "fields.h"
#include "functions.h"
#include "system_db.h"
#include "utf.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace sapsim {

namespace {

std::optional<std::string> setting(sqlite3 *db, const char *name)
{
    Query q(db, "SELECT value FROM sim_system WHERE name = ?");
    q.bind(1, name);
    if (!q.next())
        return std::nullopt;
    return q.text(0);
}

// Whole minutes less than a day either way.
bool parseOffset(const std::string &text, long long &minutes)
{
    char *end = nullptr;
    minutes = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && minutes > -1440 && minutes < 1440;
}

// A number moved into characters as ABAP moves an integer: right-aligned, the last place for
// the sign ('-', or a blank for a number that is not negative).
std::u16string abapInteger(long long value, std::size_t width)
{
    const std::string digits = std::to_string(value < 0 ? -value : value) + (value < 0 ? '-' : ' ');
    const std::string text =
        digits.size() < width ? std::string(width - digits.size(), ' ') + digits : digits;
    return toUtf16(text);
}

void set(Structure &s, std::u16string_view field, const std::string &value)
{
    setFieldText(s, field, toUtf16(value));
}

} // namespace

RFC_RC runSystemInfo(Connection &connection, Function &function, RFC_ERROR_INFO *error)
{
    sqlite3 *db = connection.db;
    long long minutes = 0;
    const std::optional<std::string> offset = setting(db, "timezone_offset_minutes");
    if (offset && !parseOffset(*offset, minutes))
        return invalidSetting(error, "sim_system 'timezone_offset_minutes' is '" + *offset +
                                         "': whole minutes from -1439 to 1439 are expected");
    const std::string daylight = setting(db, "daylight_saving").value_or("");
    if (daylight != "" && daylight != "X")
        return invalidSetting(error, "sim_system 'daylight_saving' is '" + daylight +
                                         "': 'X' or '' is expected");
    const std::string sysid = setting(db, "sysid").value_or("");
    const std::string system = sysid.empty() ? "SIM" : sysid;
    const std::string host = setting(db, "ashost").value_or("127.0.0.1");

    Structure &info = *function.structure(u"RFCSI_EXPORT");
    set(info, u"RFCPROTO", "011");
    set(info, u"RFCCHARTYP", "4103");
    set(info, u"RFCINTTYP", "LIT");
    set(info, u"RFCFLOTYP", "IE3");
    set(info, u"RFCDEST", "sapsim_" + system + "_" + setting(db, "sysnr").value_or("50"));
    set(info, u"RFCHOST", "sapsim");
    set(info, u"RFCSYSID", system);
    set(info, u"RFCDATABS", system);
    set(info, u"RFCDBHOST", "sapsim");
    set(info, u"RFCDBSYS", "SQLITE");
    set(info, u"RFCSAPRL", "750");
    set(info, u"RFCMACH", "390");
    set(info, u"RFCOPSYS", "Linux");
    // The offset without daylight saving, which RFCDAYST adds, as on a real system.
    const long long seconds = minutes * 60 - (daylight == "X" ? 3600 : 0);
    setFieldText(info, u"RFCTZONE", abapInteger(seconds, 6));
    set(info, u"RFCDAYST", daylight);
    set(info, u"RFCIPADDR", host);
    set(info, u"RFCKERNRL", "753");
    set(info, u"RFCHOST2", "sapsim");
    return RFC_OK;
}

} // namespace sapsim
