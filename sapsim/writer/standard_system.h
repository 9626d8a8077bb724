// The parts every simulated system of this project shares: the demo logon and the table
// readers the plug-in's panel offers.
#pragma once

#include "system_writer.h"

namespace sapsim {

// ashost 127.0.0.1, sysnr 50; message server 127.0.0.1 with system id DEM and logon group
// PUBLIC; client 800, user "user", password "demo", authorized for every table.
void addStandardLogon(SystemWriter &writer);

// /SAPDS/RFC_READ_TABLE 2048, BBP_RFC_READ_TABLE 512, RFC_READ_TABLE 512,
// Z_AW_RFC_READ_TABLE 2048, ZRFC_READ_TABLE 4096 (DATA widths; OPTIONS 72, ZRFC_READ_TABLE
// 255), EM_GET_NUMBER_OF_ENTRIES and RFC_SYSTEM_INFO.
void addStandardReaders(SystemWriter &writer);

} // namespace sapsim
