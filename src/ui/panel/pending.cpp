// Temporary definition so that the library links while the property panel is being written.
#include "plugin/sapreader.h"

#include <updateclasswidget.h>

UpdateClassWidget *SAPReader::createPropertiesWidget(QWidget *parent)
{
    return new UpdateClassWidget(parent);
}
