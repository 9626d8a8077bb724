/*
 * Connects the properties panel of the SAP action to the SAPReader behind it. The constructor
 * copies the settings into the widgets while isLoading is set; from then on, the change handlers
 * write each edit back and report it, through propertiesChanged or MainUI::documentWasModified.
 * Most handlers go through store, which ignores calls during loading and values that did not
 * change. updatePropertiesFromDisplay runs many of the same handlers on demand. Number fields kept
 * as text are checked as well, and the first wrong one is published as a dynamic property.
 */
#include "ui/panel/interface_actionsap.h"

#include "plugin/sapreader.h"
#include "sap/abapsource.h"
#include "sap/saprfclibrary.h"
#include "ui/panel/numberfieldmark.h"
#include "ui/panel/sapcomponentsinstaller.h"

#include <globalparameters.h>
#include <hosthelpers.h>
#include <mainui.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

// A member of SAPReader, implemented beside the panel it creates. Each call makes a new panel that
// edits this action and belongs to the given parent.
UpdateClassWidget *SAPReader::createPropertiesWidget(QWidget *parent)
{
    return new Interface_ActionSAP(parent, this);
}

// isLoading starts as true because filling a widget can emit the same change signals as typing
// does. Without it, opening the panel could write settings back and mark the document as modified.
Interface_ActionSAP::Interface_ActionSAP(QWidget *parent, SAPReader *action)
    : UpdateClassWidget(parent), action(action), isLoading(true)
{
    form.setupUi(this);

    form.leTableName->setText(action->tableName);
    // 0, 1 and 2 are the values the three radio button handlers write. For another value no button
    // is checked here.
    switch (action->readModeColumns) {
    case 0:
        form.rbReadAll->setChecked(true);
        break;
    case 1:
        form.rbReadSome->setChecked(true);
        break;
    case 2:
        form.rbReadFromPin->setChecked(true);
        break;
    default:
        break;
    }
    form.cmbColumnNames->setCurrentIndex(action->outputColumnName);
    form.pbColumns->setText(stringFromStringList(action->columns, 50));
    form.leRowSkip->setText(action->rowSkips);
    form.leRowCount->setText(action->rowCount);
    form.labelDownload->setText(downloadText());
    form.cbEmptyToNull->setChecked(action->emptyToNull);
    form.cbTypedValues->setChecked(action->typedValues);
    form.cbLoadBalancing->setChecked(action->loadBalancing);
    form.leHostName->setText(action->hostName);
    form.leClient->setText(action->client);
    form.leSystemNumber->setText(action->sysnr);
    form.leUser->setText(action->login);
    form.lePassword->setText(action->password);
    form.leLanguage->setText(action->language);
    form.cmbTrace->setCurrentIndex(action->trace);
    form.leRouter->setText(action->router);
    form.leSysID->setText(action->sysid);
    form.leGroup->setText(action->group);
    // Ticking the box from code does not emit clicked, so the dependent fields have to be enabled
    // or disabled here as well.
    applyLoadBalancing(action->loadBalancing);
    // While isLoading is set, the handler of this box returns before it applies a row width
    // preset, so the saved maxCharOneRow shown below is not replaced.
    form.cmbAbap->setEditText(action->abapFunction);
    form.leMaxExtract->setText(action->maxExtractSize);
    form.sbMaxChars->setValue(action->maxCharOneRow);
    form.sbNRetry->setValue(action->nRetry);
    form.sbSleep->setValue(action->sleepTime);
    form.cbKeyRanges->setChecked(action->keyRanges);
    form.sbParallelReads->setValue(action->parallelReads);
    form.cbConsistentRows->setChecked(action->consistentRows);
    form.sbMaxConnections->setValue(action->maxConnections);
    form.leDeltaFields->setText(action->deltaFields);
    form.sbDeltaOverlap->setValue(action->deltaOverlap);
    form.sbSleepW->setText(action->sleepTime2);
    form.pteFilter->setPlainText(action->filter);
    applyKeyRanges(action->keyRanges);
    // numbers kept as text: a wrong one is framed in red as it is typed, and named to the host,
    // which does not run it
    for (QLineEdit *number : {form.leRowSkip, form.leRowCount, form.leMaxExtract, form.sbSleepW}) {
        NumberFieldMark::attach(number);
        connect(number, &QLineEdit::textChanged, this, [this] { nameInputProblem(); });
    }
    // The texts were set before the connections above were made, so the loaded values need one
    // check of their own.
    nameInputProblem();

    // Has to stay last: from here on, changes to the widgets are written to the action.
    isLoading = false;
}

Interface_ActionSAP::~Interface_ActionSAP() = default;

// Looks for the SAP library in the sap folder beside the application's own folder. With the
// application in /opt/app/bin that is /opt/app/sap. The link reads "update" if the file exists
// there and "install" if not.
QString Interface_ActionSAP::downloadText()
{
    const QString sapFolder =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../sap"))
            .absoluteFilePath();
    const bool present =
        QFileInfo::exists(QDir::cleanPath(sapFolder) + u'/' + rfcLibraryFileName());
    return QStringLiteral("<html><b>Please, <a href=\"download\"><span style=\"text-decoration: "
                          "underline; color:#0000ff;\">click here</span></a> to download &amp; ") +
           (present ? QStringLiteral("update") : QStringLiteral("install")) +
           QStringLiteral(" the Additional<br/>Components required to run the SAP connection.</b>");
}

// Returns true only if the setting really changed, so callers report a modification only then.
// Storing "100" over "100" gives false and leaves the document untouched.
bool Interface_ActionSAP::store(QString &setting, const QString &value)
{
    if (isLoading || setting == value)
        return false;
    setting = value;
    return true;
}

// The same rule for spin boxes and combo box indexes.
bool Interface_ActionSAP::store(qint32 &setting, qint32 value)
{
    if (isLoading || setting == value)
        return false;
    setting = value;
    return true;
}

// The two ways to log on exclude each other here: the system number is editable without load
// balancing, the system ID and group with it. Disabled fields keep their text.
void Interface_ActionSAP::applyLoadBalancing(bool on)
{
    form.leSystemNumber->setEnabled(!on);
    form.leSysID->setEnabled(on);
    form.leGroup->setEnabled(on);
}

// Only enables or disables the input. The number of parallel reads is kept and shows again once
// key ranges are ticked.
void Interface_ActionSAP::applyKeyRanges(bool on)
{
    // parallel reads are reads of key ranges
    form.sbParallelReads->setEnabled(on);
    form.label_22->setEnabled(on);
}

void Interface_ActionSAP::nameInputProblem()
{
    // The order decides which problem is named: with both the row to extract from and the quantity
    // of rows marked, the user hears of the row first, and of the quantity once the row is
    // corrected.
    const struct
    {
        QLineEdit *edit;
        const char *name;
    } numbers[] = {
        {form.leMaxExtract, QT_TRANSLATE_NOOP("Interface_ActionSAP", "The block size (X rows)")},
        {form.leRowSkip, QT_TRANSLATE_NOOP("Interface_ActionSAP", "The row to extract from")},
        {form.leRowCount, QT_TRANSLATE_NOOP("Interface_ActionSAP", "The quantity of rows")},
        {form.sbSleepW,
         QT_TRANSLATE_NOOP("Interface_ActionSAP", "The wait between blocks (W seconds)")},
    };
    QString problem;
    QString widget;
    for (const auto &number : numbers) {
        if (!NumberFieldMark::isMarked(number.edit))
            continue;
        // Both texts go into one arg call, which replaces %1 and %2 in a single pass. With two
        // chained calls, a "%2" typed by the user would itself be replaced.
        problem = QCoreApplication::translate(
                      "Interface_ActionSAP",
                      "%1 is \"%2\", which is not a number: the run would read it as 0.\nType a "
                      "number or a ${VARIABLE}.")
                      .arg(QCoreApplication::translate("Interface_ActionSAP", number.name),
                           number.edit->text());
        widget = number.edit->objectName();
        break;
    }
    // read by the host before it runs the action; a dynamic property keeps the panel's
    // meta-object as the host knows it
    setProperty("inputProblem", problem);
    // With no field marked, both properties are set to empty texts, which clears a problem named
    // earlier.
    setProperty("inputProblemWidget", widget);
}

// Calls the handlers directly with what the widgets show. Their comparison with the stored value
// makes this harmless to repeat: an unchanged field is neither written nor reported.
void Interface_ActionSAP::updatePropertiesFromDisplay()
{
    on_leTableName_textChanged(form.leTableName->text());
    on_leRowSkip_textChanged(form.leRowSkip->text());
    on_leRowCount_textChanged(form.leRowCount->text());
    on_leHostName_textChanged(form.leHostName->text());
    on_leClient_textChanged(form.leClient->text());
    on_leSystemNumber_textChanged(form.leSystemNumber->text());
    on_leSysID_textChanged(form.leSysID->text());
    on_leGroup_textChanged(form.leGroup->text());
    on_leUser_textChanged(form.leUser->text());
    on_lePassword_textChanged(form.lePassword->text());
    on_leLanguage_textChanged(form.leLanguage->text());
    on_leRouter_textChanged(form.leRouter->text());
    // Comes before the maximum row width on purpose of order: a changed function name may set that
    // spin box, and the call for sbMaxChars below then reads the new value.
    on_cmbAbap_editTextChanged(form.cmbAbap->currentText());
    on_leMaxExtract_textChanged(form.leMaxExtract->text());
    on_sbMaxChars_valueChanged(form.sbMaxChars->value());
    on_sbNRetry_valueChanged(form.sbNRetry->value());
    on_sbSleep_valueChanged(form.sbSleep->value());
    on_cbKeyRanges_clicked(form.cbKeyRanges->isChecked());
    on_sbParallelReads_valueChanged(form.sbParallelReads->value());
    on_cbConsistentRows_clicked(form.cbConsistentRows->isChecked());
    on_sbMaxConnections_valueChanged(form.sbMaxConnections->value());
    on_leDeltaFields_textChanged(form.leDeltaFields->text());
    on_sbDeltaOverlap_valueChanged(form.sbDeltaOverlap->value());
    // The filter is stored when its editing is finished, not at each keystroke, so text still
    // being typed is collected here.
    on_pteFilter_editingFinished();
}

// Qt emits clicked for the user's action, not for setChecked, so this needs no isLoading test.
void Interface_ActionSAP::on_cbLoadBalancing_clicked(bool checked)
{
    action->loadBalancing = checked;
    applyLoadBalancing(checked);
    MainUI::documentWasModified();
}

void Interface_ActionSAP::on_leTableName_textChanged(const QString &text)
{
    // Compared and stored without surrounding blanks: typing a space behind "MARA" changes nothing
    // and reports nothing.
    if (store(action->tableName, text.trimmed()))
        propertiesChanged();
}

void Interface_ActionSAP::on_leRouter_textChanged(const QString &text)
{
    if (store(action->router, text.trimmed()))
        propertiesChanged();
}

// The numbers written by this handler and the next two have to match the switch in the
// constructor, or the panel would reopen with a different choice.
void Interface_ActionSAP::on_rbReadAll_clicked()
{
    action->readModeColumns = 0;
    propertiesChanged();
}

void Interface_ActionSAP::on_rbReadSome_clicked()
{
    action->readModeColumns = 1;
    propertiesChanged();
}

void Interface_ActionSAP::on_rbReadFromPin_clicked()
{
    action->readModeColumns = 2;
    propertiesChanged();
}

// Listing the columns needs the action's SAP connection, so a run that still holds it is checked
// for first.
void Interface_ActionSAP::on_pbColumns_clicked()
{
    if (refuseWhileRunning())
        return;
    chooseColumns();
}

// Returns true if the request was refused, after telling the user why; the caller then has to give
// up.
bool Interface_ActionSAP::refuseWhileRunning()
{
    // A stopped run still holds the connection until the host has closed it.
    const int state = action->runState();
    if (state != GlobalParameters::Running && state != GlobalParameters::Stopped)
        return false;
    QMessageBox::information(
        this, QCoreApplication::translate("Interface_ActionSAP", "Columns to Extract"),
        QCoreApplication::translate(
            "Interface_ActionSAP",
            "The columns cannot be listed while this action is running: the run is using its SAP "
            "connection.\nStop the run or wait for its end, then try again."),
        QMessageBox::Ok);
    return true;
}

// Unlike clicked, this signal also comes when the index is set from code, so the isLoading test
// inside store matters here.
void Interface_ActionSAP::on_cmbColumnNames_currentIndexChanged(int index)
{
    if (store(action->outputColumnName, index))
        propertiesChanged();
}

void Interface_ActionSAP::on_cbEmptyToNull_clicked(bool checked)
{
    action->emptyToNull = checked;
    propertiesChanged();
}

void Interface_ActionSAP::on_cbTypedValues_clicked(bool checked)
{
    action->typedValues = checked;
    propertiesChanged();
}

void Interface_ActionSAP::on_leRowSkip_textChanged(const QString &text)
{
    if (store(action->rowSkips, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leRowCount_textChanged(const QString &text)
{
    if (store(action->rowCount, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leSysID_textChanged(const QString &text)
{
    if (store(action->sysid, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leGroup_textChanged(const QString &text)
{
    if (store(action->group, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leHostName_textChanged(const QString &text)
{
    // Kept exactly as typed, unlike the table name and the router, which are trimmed.
    if (store(action->hostName, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leClient_textChanged(const QString &text)
{
    if (store(action->client, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leSystemNumber_textChanged(const QString &text)
{
    if (store(action->sysnr, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leUser_textChanged(const QString &text)
{
    if (store(action->login, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_lePassword_textChanged(const QString &text)
{
    if (store(action->password, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_leLanguage_textChanged(const QString &text)
{
    if (store(action->language, text))
        propertiesChanged();
}

void Interface_ActionSAP::on_cmbTrace_currentIndexChanged(int index)
{
    if (store(action->trace, index))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_cmbAbap_editTextChanged(const QString &text)
{
    // An unchanged name stops here, so a row width the user has set by hand is not overwritten by
    // the preset when the panel is read again.
    if (!store(action->abapFunction, text))
        return;
    // Upper case serves the comparison only; the action keeps the name as typed. Entering
    // "zrfc_read_table" therefore selects 4096.
    const QString name = text.toUpper();
    // Presets apply to these names only. With another function the row width stays as it is, and
    // the user can still change a preset afterwards.
    if (name == QLatin1String("RFC_READ_TABLE") || name == QLatin1String("BBP_RFC_READ_TABLE"))
        form.sbMaxChars->setValue(512);
    else if (name == QLatin1String("/SAPDS/RFC_READ_TABLE") ||
             name == QLatin1String("Z_AW_RFC_READ_TABLE"))
        form.sbMaxChars->setValue(2048);
    else if (name == QLatin1String("ZRFC_READ_TABLE"))
        form.sbMaxChars->setValue(4096);
    propertiesChanged();
}

void Interface_ActionSAP::on_leMaxExtract_textChanged(const QString &text)
{
    if (store(action->maxExtractSize, text))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_sbMaxChars_valueChanged(int value)
{
    if (store(action->maxCharOneRow, value))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_sbNRetry_valueChanged(int value)
{
    if (store(action->nRetry, value))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_sbSleep_valueChanged(int value)
{
    if (store(action->sleepTime, value))
        MainUI::documentWasModified();
}

// store has no overload for bool, so its two tests are written out. The comparison is needed
// because updatePropertiesFromDisplay calls this without a click.
void Interface_ActionSAP::on_cbKeyRanges_clicked(bool checked)
{
    if (isLoading || action->keyRanges == checked)
        return;
    action->keyRanges = checked;
    applyKeyRanges(checked);
    MainUI::documentWasModified();
}

void Interface_ActionSAP::on_sbParallelReads_valueChanged(int value)
{
    if (store(action->parallelReads, value))
        MainUI::documentWasModified();
}

// Guarded like the key ranges handler, for the same reason.
void Interface_ActionSAP::on_cbConsistentRows_clicked(bool checked)
{
    if (isLoading || action->consistentRows == checked)
        return;
    action->consistentRows = checked;
    MainUI::documentWasModified();
}

void Interface_ActionSAP::on_sbMaxConnections_valueChanged(int value)
{
    if (store(action->maxConnections, value))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_leDeltaFields_textChanged(const QString &text)
{
    if (store(action->deltaFields, text))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_sbDeltaOverlap_valueChanged(int value)
{
    if (store(action->deltaOverlap, value))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_pbCopy_clicked()
{
    copyAbapSource();
}

// The widget is a line edit despite its prefix, and the wait is stored as text. That leaves room
// for a ${VARIABLE}, and nameInputProblem checks the field for wrong numbers.
void Interface_ActionSAP::on_sbSleepW_textChanged(const QString &text)
{
    if (store(action->sleepTime2, text))
        MainUI::documentWasModified();
}

void Interface_ActionSAP::on_pteFilter_editingFinished()
{
    // Line breaks in the filter are kept, since the plain text is stored as it stands.
    if (store(action->filter, form.pteFilter->toPlainText()))
        propertiesChanged();
}

// The link target is ignored because the label's text holds a single link. The installer lives
// only for this call and gets the panel as its argument.
void Interface_ActionSAP::on_labelDownload_linkActivated(const QString &)
{
    SapComponentsInstaller installer(this);
    installer.run();
}
