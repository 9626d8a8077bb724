/*
 * Fills a SystemWriter with a fixed logon and a fixed set of callable functions, through chained
 * calls on that one writer.
 */
#include "standard_system.h"

namespace sapsim {

// A second call on one writer throws at addUser, because client and user form a primary key.
void addStandardLogon(SystemWriter &writer)
{
    writer.setSystem("ashost", "127.0.0.1")
        .setSystem("sysnr", "50")
        .setSystem("mshost", "127.0.0.1")
        .setSystem("sysid", "DEM")
        .setSystem("group", "PUBLIC")
        .addUser("800", "user", "demo")
        .authorize("user", "*");
}

// A second call throws too, since function names are unique.
void addStandardReaders(SystemWriter &writer)
{
    writer.addReader("/SAPDS/RFC_READ_TABLE", 2048)
        .addReader("BBP_RFC_READ_TABLE", 512)
        .addReader("RFC_READ_TABLE", 512)
        .addReader("Z_AW_RFC_READ_TABLE", 2048)
        .addReader("ZRFC_READ_TABLE", 4096, 255)
        .addFunction("EM_GET_NUMBER_OF_ENTRIES", std::nullopt, std::nullopt)
        .addFunction("RFC_SYSTEM_INFO", std::nullopt, std::nullopt);
}

} // namespace sapsim
