// Temporary definitions while the SAP access and the field selection dialog are being written.
#include "ui/panel/interface_actionsap.h"

void Interface_ActionSAP::chooseColumns() {}

void Interface_ActionSAP::on_pbCopy_clicked() {}
