#pragma once

// Puts the ABAP source of the table-reading module ZRFC_READ_TABLE, which the plug-in carries
// as a resource, on the system clipboard; an unreadable resource gives an empty clipboard text.
void copyAbapSource();
