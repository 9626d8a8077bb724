/*
 * Builds the widgets of the SAP property panel by hand and gives them their names, limits, focus
 * order and texts. setupUi drives it all: it creates three tab pages, then does the work that
 * needs widgets from several pages, then fills in the texts, and connects the panel's slots last.
 * The widgets are kept in the form's members, through which the steps share them, so a member may
 * be used only after the step that creates it. The connection to the slots rests on object names,
 * so a widget's name is part of its behaviour.
 */
#include "interfaceactionsapform.h"

#include "engine/connectionbudget.h"
#include "plugin/sapreader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Returns the widget it has just named, so that creation, naming and assignment fit in one
// statement. The name must match the middle part of the panel's slot, as leRouter does in
// on_leRouter_textChanged; a mismatch still compiles but leaves the slot unconnected.
template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Looks texts up under the panel's class name, so changing that string detaches them from their
// existing translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("Interface_ActionSAP", text);
}

// A tooltip as rich text, which the toolkit wraps into lines that read well.
QString tip(const char *text)
{
    // Escaping comes after the translation, so a character such as < in a translated text is shown
    // as it is and cannot act as markup inside the paragraph.
    return QStringLiteral("<p>") + tr(text).toHtmlEscaped() + QStringLiteral("</p>");
}

// Fills a tab page with one frameless scroll area and hands back, through the pointers, the page's
// layout and the inner widget. Callers put their controls on the inner widget, not on the page, or
// these would not scroll.
QScrollArea *scrollPage(QWidget *page, const char *layoutName, QVBoxLayout **layout,
                        const char *areaName, const char *innerName, QWidget **inner)
{
    *layout = named(new QVBoxLayout(page), layoutName);
    (*layout)->setSpacing(6);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    auto *area = named(new QScrollArea(page), areaName);
    area->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar, content wider than the page would be cut off, so long labels have to
    // wrap.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the inner widget follow the width of the area; otherwise it would keep its own size
    // when the panel is resized.
    area->setWidgetResizable(true);
    *inner = named(new QWidget(), innerName);
    // The inner widget was created without a parent; the scroll area takes ownership of it here.
    area->setWidget(*inner);
    (*layout)->addWidget(area);
    return area;
}

} // namespace

// Meant to run once for a panel. The order matters: pages first, then buddies and tab order, which
// use widgets from them, then texts, then the slots.
void InterfaceActionSAPForm::setupUi(QWidget *panel)
{
    // A name the caller has already given to the panel is kept.
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("Interface_ActionSAP"));
    panel->resize(479, 441);
    // narrow enough to leave a small window's width to the rows beside it: the long labels wrap
    panel->setMinimumSize(QSize(400, 0));

    verticalLayout = named(new QVBoxLayout(panel), "verticalLayout");
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget = named(new QTabWidget(panel), "tabWidget");

    // The order of these three calls is the order of the tabs, since each one appends its own
    // page.
    setupStandardTab();
    setupAdvancedTab();
    setupFilterTab();
    verticalLayout->addWidget(tabWidget);

    // Done after the pages exist, because the labels come from two of them. Line breaks written in
    // the texts stay, and wrapping adds more where the panel is narrow.
    for (QLabel *wrapped :
         {label_9, labelDownload, label_10, label_11, label_16, label_19, label_20, label_21})
        wrapped->setWordWrap(true);
    setupBuddies();
    setupTabOrder();
    // Must follow the creation of the pages, which are added with empty titles, and precede the
    // slot connection: filling the combo boxes changes their current index, and the panel should
    // not take that for an edit.
    retranslateUi(panel);
    tabWidget->setCurrentIndex(0);
    // Searches the panel's children by object name, so widgets added after this call would need
    // their own connections. The limits and texts set above have raised their signals before any
    // slot was attached.
    QMetaObject::connectSlotsByName(panel);
}

// Lays the first page out as a two-column grid in which the group boxes and check boxes span both
// columns. Row 3 is left empty, so the numbering jumps from 2 to 4.
void InterfaceActionSAPForm::setupStandardTab()
{
    tab = named(new QWidget(), "tab");
    scrollArea = scrollPage(tab, "verticalLayout_2", &verticalLayout_2, "scrollArea",
                            "scrollAreaWidgetContents", &scrollAreaWidgetContents);
    QWidget *inner = scrollAreaWidgetContents;

    gridLayout_5 = named(new QGridLayout(inner), "gridLayout_5");
    gridLayout_5->setSpacing(6);
    // Must come after setSpacing, which sets both directions: here 6 stays between columns and 3
    // applies between rows. In the opposite order both would be 6. The other grids use the same
    // pair of calls.
    gridLayout_5->setVerticalSpacing(3);
    // A margin of -1 leaves that side to the widget style, while 5 and 0 fix the top and bottom.
    gridLayout_5->setContentsMargins(-1, 5, -1, 0);

    label = named(new QLabel(inner), "label");
    gridLayout_5->addWidget(label, 0, 0, 1, 1);
    leTableName = named(new QLineEdit(inner), "leTableName");
    gridLayout_5->addWidget(leTableName, 0, 1, 1, 1);

    groupBox_2 = named(new QGroupBox(inner), "groupBox_2");
    verticalLayout_6 = named(new QVBoxLayout(groupBox_2), "verticalLayout_6");
    verticalLayout_6->setSpacing(3);
    verticalLayout_6->setContentsMargins(-1, 3, -1, 3);
    // The three radio buttons exclude one another because they share groupBox_2 as their parent. A
    // button created on another parent would drop out of that set, even if it were laid out beside
    // them.
    rbReadAll = named(new QRadioButton(groupBox_2), "rbReadAll");
    rbReadAll->setChecked(true);
    verticalLayout_6->addWidget(rbReadAll);
    // Created without a parent, and adopted by the group's layout when it is added below. It
    // affects placement only: the widgets in it still belong to the group box.
    horizontalLayout_2 = named(new QHBoxLayout(), "horizontalLayout_2");
    horizontalLayout_2->setSpacing(6);
    rbReadSome = named(new QRadioButton(groupBox_2), "rbReadSome");
    rbReadSome->setChecked(false);
    horizontalLayout_2->addWidget(rbReadSome);
    pbColumns = named(new QPushButton(groupBox_2), "pbColumns");
    QSizePolicy columnsPolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // A newly made size policy has the height-for-width flag off, so the button's own flag is
    // copied over before the policy replaces the old one.
    columnsPolicy.setHeightForWidth(pbColumns->sizePolicy().hasHeightForWidth());
    pbColumns->setSizePolicy(columnsPolicy);
    pbColumns->setStyleSheet(QStringLiteral("QPushButton  { background-color: #FFFFFF; }"));
    pbColumns->setFlat(false);
    // the list of columns may be long: the button takes what is left rather than widen the panel
    pbColumns->setMinimumWidth(60);
    horizontalLayout_2->addWidget(pbColumns);
    verticalLayout_6->addLayout(horizontalLayout_2);
    rbReadFromPin = named(new QRadioButton(groupBox_2), "rbReadFromPin");
    verticalLayout_6->addWidget(rbReadFromPin);
    gridLayout_5->addWidget(groupBox_2, 1, 0, 1, 2);

    horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    horizontalLayout->setSpacing(6);
    label_15 = named(new QLabel(inner), "label_15");
    // Keeps the label at its natural width, so the combo box beside it takes the rest of the row.
    QSizePolicy fixedWidth(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fixedWidth.setHeightForWidth(label_15->sizePolicy().hasHeightForWidth());
    label_15->setSizePolicy(fixedWidth);
    horizontalLayout->addWidget(label_15);
    cmbColumnNames = named(new QComboBox(inner), "cmbColumnNames");
    cmbColumnNames->setEditable(false);
    horizontalLayout->addWidget(cmbColumnNames);
    gridLayout_5->addLayout(horizontalLayout, 2, 0, 1, 2);

    groupBox_3 = named(new QGroupBox(inner), "groupBox_3");
    gridLayout_3 = named(new QGridLayout(groupBox_3), "gridLayout_3");
    gridLayout_3->setSpacing(6);
    gridLayout_3->setVerticalSpacing(3);
    gridLayout_3->setContentsMargins(-1, 3, -1, 5);
    label_8 = named(new QLabel(groupBox_3), "label_8");
    gridLayout_3->addWidget(label_8, 0, 0, 1, 1);
    leRowSkip = named(new QLineEdit(groupBox_3), "leRowSkip");
    gridLayout_3->addWidget(leRowSkip, 0, 1, 1, 1);
    label_9 = named(new QLabel(groupBox_3), "label_9");
    gridLayout_3->addWidget(label_9, 1, 0, 1, 1);
    leRowCount = named(new QLineEdit(groupBox_3), "leRowCount");
    gridLayout_3->addWidget(leRowCount, 1, 1, 1, 1);
    gridLayout_5->addWidget(groupBox_3, 4, 0, 1, 2);

    cbEmptyToNull = named(new QCheckBox(inner), "cbEmptyToNull");
    gridLayout_5->addWidget(cbEmptyToNull, 5, 0, 1, 2);
    cbTypedValues = named(new QCheckBox(inner), "cbTypedValues");
    gridLayout_5->addWidget(cbTypedValues, 6, 0, 1, 2);

    // Takes up the spare height below the last row, so the controls stay together at the top on a
    // tall panel. A new row has to go above it, and the spacer's row number has to move down.
    verticalSpacer = new QSpacerItem(20, 88, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout_5->addItem(verticalSpacer, 7, 0, 1, 1);

    // Hands the page over to the tab widget, which becomes its parent. The title stays empty until
    // retranslateUi sets it.
    tabWidget->addTab(tab, QString());
}

// Stacks group boxes in one vertical layout, in the order they appear on screen. Each box has its
// own inner grid or row, so row numbers start again in every group.
void InterfaceActionSAPForm::setupAdvancedTab()
{
    tab_2 = named(new QWidget(), "tab_2");
    scrollArea_2 = scrollPage(tab_2, "verticalLayout_5", &verticalLayout_5, "scrollArea_2",
                              "scrollAreaWidgetContents_2", &scrollAreaWidgetContents_2);
    QWidget *inner = scrollAreaWidgetContents_2;

    verticalLayout_4 = named(new QVBoxLayout(inner), "verticalLayout_4");
    verticalLayout_4->setSpacing(6);
    verticalLayout_4->setContentsMargins(-1, 3, -1, 0);
    labelDownload = named(new QLabel(inner), "labelDownload");
    verticalLayout_4->addWidget(labelDownload);

    groupBox = named(new QGroupBox(inner), "groupBox");
    gridLayout = named(new QGridLayout(groupBox), "gridLayout");
    gridLayout->setSpacing(6);
    gridLayout->setVerticalSpacing(3);
    gridLayout->setContentsMargins(-1, 3, -1, 3);
    // Adds a label and a line edit to one grid row and stores both in the form through the given
    // pointers. It uses groupBox and gridLayout, so both must exist before the first call. Rows 8
    // and 11 are filled by hand because they hold a combo box and a check box; rows 4 and 5 stay
    // empty.
    auto row = [this](int r, QLabel **lbl, const char *lblName, QLineEdit **edit,
                      const char *editName) {
        *lbl = named(new QLabel(groupBox), lblName);
        gridLayout->addWidget(*lbl, r, 0, 1, 1);
        *edit = named(new QLineEdit(groupBox), editName);
        gridLayout->addWidget(*edit, r, 1, 1, 1);
    };
    row(1, &label_2, "label_2", &leHostName, "leHostName");
    row(2, &label_3, "label_3", &leClient, "leClient");
    row(3, &label_6, "label_6", &leSystemNumber, "leSystemNumber");
    row(6, &label_4, "label_4", &leUser, "leUser");
    row(7, &label_5, "label_5", &lePassword, "lePassword");
    // Masks what is displayed only; text() still returns the real characters, and textChanged
    // carries them to the panel's slot.
    lePassword->setEchoMode(QLineEdit::Password);
    label_13 = named(new QLabel(groupBox), "label_13");
    gridLayout->addWidget(label_13, 8, 0, 1, 1);
    cmbTrace = named(new QComboBox(groupBox), "cmbTrace");
    cmbTrace->setEditable(false);
    gridLayout->addWidget(cmbTrace, 8, 1, 1, 1);
    row(9, &label_7, "label_7", &leLanguage, "leLanguage");
    row(10, &label_14, "label_14", &leRouter, "leRouter");
    cbLoadBalancing = named(new QCheckBox(groupBox), "cbLoadBalancing");
    gridLayout->addWidget(cbLoadBalancing, 11, 0, 1, 1);
    row(12, &label_17, "label_17", &leSysID, "leSysID");
    row(13, &label_18, "label_18", &leGroup, "leGroup");
    verticalLayout_4->addWidget(groupBox);

    groupBox_4 = named(new QGroupBox(inner), "groupBox_4");
    gridLayout_4 = named(new QGridLayout(groupBox_4), "gridLayout_4");
    gridLayout_4->setSpacing(6);
    gridLayout_4->setContentsMargins(11, 11, 11, 11);
    label_10 = named(new QLabel(groupBox_4), "label_10");
    gridLayout_4->addWidget(label_10, 0, 0, 1, 1);
    cmbAbap = named(new QComboBox(groupBox_4), "cmbAbap");
    // Editable so that a function outside the list can be typed in. The panel therefore listens to
    // the edit text and not to the index.
    cmbAbap->setEditable(true);
    gridLayout_4->addWidget(cmbAbap, 0, 1, 1, 2);
    label_11 = named(new QLabel(groupBox_4), "label_11");
    gridLayout_4->addWidget(label_11, 1, 0, 1, 1);
    leMaxExtract = named(new QLineEdit(groupBox_4), "leMaxExtract");
    leMaxExtract->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    gridLayout_4->addWidget(leMaxExtract, 1, 1, 1, 1);
    // Fills the third column next to leMaxExtract, which keeps that field narrower than the combo
    // box and the spin box, as those span both columns.
    horizontalSpacer = new QSpacerItem(26, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_4->addItem(horizontalSpacer, 1, 2, 1, 1);
    label_16 = named(new QLabel(groupBox_4), "label_16");
    gridLayout_4->addWidget(label_16, 2, 0, 1, 1);
    sbMaxChars = named(new QSpinBox(groupBox_4), "sbMaxChars");
    // The box corrects values to its limits: the initial 0 becomes 5 here, and setting 10000 later
    // would give 8192.
    sbMaxChars->setMinimum(5);
    sbMaxChars->setMaximum(8192);
    sbMaxChars->setSingleStep(1);
    gridLayout_4->addWidget(sbMaxChars, 2, 1, 1, 2);
    pbCopy = named(new QPushButton(groupBox_4), "pbCopy");
    gridLayout_4->addWidget(pbCopy, 3, 0, 1, 3);
    // Has no label of its own; the prefix and suffix set in retranslateUi carry the wording. Its
    // limits come from ConnectionBudget, so changing the constants there changes what can be
    // entered here.
    sbMaxConnections = named(new QSpinBox(groupBox_4), "sbMaxConnections");
    sbMaxConnections->setMinimum(ConnectionBudget::minConnections);
    sbMaxConnections->setMaximum(ConnectionBudget::maxConnections);
    gridLayout_4->addWidget(sbMaxConnections, 4, 0, 1, 2);
    verticalLayout_4->addWidget(groupBox_4);

    groupBox_6 = named(new QGroupBox(inner), "groupBox_6");
    horizontalLayout_3 = named(new QHBoxLayout(groupBox_6), "horizontalLayout_3");
    horizontalLayout_3->setSpacing(6);
    horizontalLayout_3->setContentsMargins(-1, 3, -1, 3);
    label_21 = named(new QLabel(groupBox_6), "label_21");
    horizontalLayout_3->addWidget(label_21);
    // A line edit in spite of its prefix, which is why the panel's slot for it is on textChanged
    // and receives a string. No numeric range is applied here, unlike for the spin boxes.
    sbSleepW = named(new QLineEdit(groupBox_6), "sbSleepW");
    QSizePolicy sleepPolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    sleepPolicy.setHeightForWidth(sbSleepW->sizePolicy().hasHeightForWidth());
    sbSleepW->setSizePolicy(sleepPolicy);
    sbSleepW->setMinimumSize(QSize(10, 0));
    sbSleepW->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    horizontalLayout_3->addWidget(sbSleepW);
    horizontalSpacer_3 = new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_3);
    verticalLayout_4->addWidget(groupBox_6);

    groupBox_5 = named(new QGroupBox(inner), "groupBox_5");
    gridLayout_2 = named(new QGridLayout(groupBox_5), "gridLayout_2");
    gridLayout_2->setSpacing(6);
    gridLayout_2->setVerticalSpacing(3);
    gridLayout_2->setContentsMargins(-1, 5, -1, 3);
    // The labels of this group span two columns, the boxes sit in the third, and a spacer fills
    // the fourth so the boxes are not stretched.
    label_19 = named(new QLabel(groupBox_5), "label_19");
    gridLayout_2->addWidget(label_19, 0, 0, 1, 2);
    sbNRetry = named(new QSpinBox(groupBox_5), "sbNRetry");
    sbNRetry->setMinimum(0);
    sbNRetry->setMaximum(999);
    sbNRetry->setSingleStep(1);
    gridLayout_2->addWidget(sbNRetry, 0, 2, 1, 1);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_2->addItem(horizontalSpacer_2, 0, 3, 1, 1);
    label_20 = named(new QLabel(groupBox_5), "label_20");
    gridLayout_2->addWidget(label_20, 1, 0, 1, 2);
    sbSleep = named(new QSpinBox(groupBox_5), "sbSleep");
    sbSleep->setMinimum(10);
    sbSleep->setMaximum(9999);
    // The arrows move by 10 and stop at the limits: from 9990 one step up gives 9999, not 10000.
    // Typed values need not be multiples of 10.
    sbSleep->setSingleStep(10);
    gridLayout_2->addWidget(sbSleep, 1, 2, 1, 1);
    verticalLayout_4->addWidget(groupBox_5);

    groupBox_7 = named(new QGroupBox(inner), "groupBox_7");
    gridLayout_6 = named(new QGridLayout(groupBox_7), "gridLayout_6");
    gridLayout_6->setSpacing(6);
    gridLayout_6->setVerticalSpacing(3);
    gridLayout_6->setContentsMargins(-1, 5, -1, 3);
    cbKeyRanges = named(new QCheckBox(groupBox_7), "cbKeyRanges");
    gridLayout_6->addWidget(cbKeyRanges, 0, 0, 1, 3);
    label_22 = named(new QLabel(groupBox_7), "label_22");
    gridLayout_6->addWidget(label_22, 1, 0, 1, 1);
    sbParallelReads = named(new QSpinBox(groupBox_7), "sbParallelReads");
    // At least one read is needed, so the range starts at 1 and not at 0.
    sbParallelReads->setMinimum(1);
    sbParallelReads->setMaximum(16);
    sbParallelReads->setSingleStep(1);
    gridLayout_6->addWidget(sbParallelReads, 1, 1, 1, 1);
    horizontalSpacer_4 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_6->addItem(horizontalSpacer_4, 1, 2, 1, 1);
    // Set here, as for the two labels of the next group, while the earlier groups leave theirs to
    // setupBuddies.
    label_22->setBuddy(sbParallelReads);
    cbConsistentRows = named(new QCheckBox(groupBox_7), "cbConsistentRows");
    gridLayout_6->addWidget(cbConsistentRows, 2, 0, 1, 3);
    verticalLayout_4->addWidget(groupBox_7);
    // Has to stay between the creation of verticalLayout_4 and the spacer below, because it
    // appends its group box to that layout.
    setupChangedRowsGroup(inner);

    // Added last so that it lies under all the groups and absorbs the height they do not need.
    verticalSpacer_2 = new QSpacerItem(20, 222, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_4->addItem(verticalSpacer_2);

    tabWidget->addTab(tab_2, QString());
}

// Adds the watermark controls to the end of the advanced page. It relies on verticalLayout_4 being
// in place, and inner must be the widget that carries that layout.
void InterfaceActionSAPForm::setupChangedRowsGroup(QWidget *inner)
{
    groupBox_8 = named(new QGroupBox(inner), "groupBox_8");
    gridLayout_7 = named(new QGridLayout(groupBox_8), "gridLayout_7");
    gridLayout_7->setSpacing(6);
    gridLayout_7->setVerticalSpacing(3);
    gridLayout_7->setContentsMargins(-1, 5, -1, 3);
    label_23 = named(new QLabel(groupBox_8), "label_23");
    gridLayout_7->addWidget(label_23, 0, 0, 1, 1);
    leDeltaFields = named(new QLineEdit(groupBox_8), "leDeltaFields");
    gridLayout_7->addWidget(leDeltaFields, 0, 1, 1, 1);
    label_24 = named(new QLabel(groupBox_8), "label_24");
    gridLayout_7->addWidget(label_24, 1, 0, 1, 1);
    sbDeltaOverlap = named(new QSpinBox(groupBox_8), "sbDeltaOverlap");
    // The limits are SAPReader's own constants, so the form and the action agree on the range
    // without repeating the numbers.
    sbDeltaOverlap->setMinimum(SAPReader::minDeltaOverlap);
    sbDeltaOverlap->setMaximum(SAPReader::maxDeltaOverlap);
    // The value is in minutes, so one click on an arrow moves it by a quarter of an hour.
    sbDeltaOverlap->setSingleStep(15);
    gridLayout_7->addWidget(sbDeltaOverlap, 1, 1, 1, 1);
    label_23->setBuddy(leDeltaFields);
    label_24->setBuddy(sbDeltaOverlap);
    verticalLayout_4->addWidget(groupBox_8);
}

// Needs no scroll area, unlike the other two pages: the text edit scrolls its own content and
// grows with the page.
void InterfaceActionSAPForm::setupFilterTab()
{
    tab_3 = named(new QWidget(), "tab_3");
    verticalLayout_3 = named(new QVBoxLayout(tab_3), "verticalLayout_3");
    verticalLayout_3->setSpacing(3);
    verticalLayout_3->setContentsMargins(-1, 3, -1, 0);
    label_12 = named(new QLabel(tab_3), "label_12");
    verticalLayout_3->addWidget(label_12);
    pteFilter = named(new QPlainTextEdit(tab_3), "pteFilter");
    verticalLayout_3->addWidget(pteFilter);
    tabWidget->addTab(tab_3, QString());
}

// Ties labels to their fields, so that a mnemonic in the label's text moves the focus to the field
// and assistive tools can name it. Both ends of a pair must exist, so this runs after all the
// pages are built.
void InterfaceActionSAPForm::setupBuddies()
{
    label->setBuddy(leTableName);
    label_8->setBuddy(leRowSkip);
    label_9->setBuddy(leRowCount);
    label_13->setBuddy(cmbTrace);
    label_6->setBuddy(leSystemNumber);
    label_3->setBuddy(leClient);
    label_2->setBuddy(leHostName);
    label_14->setBuddy(leRouter);
    label_7->setBuddy(leLanguage);
    label_5->setBuddy(lePassword);
    label_18->setBuddy(leGroup);
    label_4->setBuddy(leUser);
    label_17->setBuddy(leSysID);
    label_10->setBuddy(cmbAbap);
    label_11->setBuddy(leMaxExtract);
    label_16->setBuddy(sbMaxChars);
}

// Links neighbours in the list one pair at a time. The pairs must run from front to back, because
// each call places the second widget after the first, which must already be in position.
void InterfaceActionSAPForm::setupTabOrder()
{
    // The order follows the pages from top to bottom, and the containers come last. A new control
    // gets its place in the sequence by being inserted here.
    QWidget *const chain[] = {
        leTableName,     rbReadAll,  rbReadSome,    pbColumns,     rbReadFromPin, cmbColumnNames,
        leRowSkip,       leRowCount, cbEmptyToNull, cbTypedValues, leHostName,    leClient,
        leSystemNumber,  leUser,     lePassword,    cmbTrace,      leLanguage,    leRouter,
        cbLoadBalancing, leSysID,    leGroup,       cmbAbap,       leMaxExtract,  sbMaxChars,
        pbCopy,          pteFilter,  scrollArea_2,  scrollArea,    tabWidget};
    // Starts at 1 because each step looks back at the entry before it: 29 entries give 28 pairs,
    // from leTableName with rbReadAll to scrollArea with tabWidget.
    for (size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Sets the visible texts apart from the widgets' creation. Running it again on a filled panel
// would also reset the combo boxes and empty pbColumns and labelDownload, so the panel would have
// to show its settings anew.
void InterfaceActionSAPForm::retranslateUi(QWidget *panel)
{
    panel->setWindowTitle(tr("Interface_ActionSAP"));
    label->setText(tr("SAP Table Name:"));
    groupBox_2->setTitle(tr("Columns to Extract"));
    rbReadAll->setText(tr("All the columns"));
    rbReadSome->setText(tr("Some columns:"));
    // Empty here because the text is data, not wording: the panel writes the chosen column names
    // on the button.
    pbColumns->setText(QString());
    rbReadFromPin->setText(tr("Read Columns given in input pin"));
    label_15->setText(tr("Column's names in ouput:"));
    // Clearing first keeps the entries from doubling if the texts are set a second time.
    cmbColumnNames->clear();
    // The panel's slot receives the index, 0 for the technical name and 1 for the description, so
    // swapping the entries would change what an index means.
    cmbColumnNames->insertItems(
        0, {tr("from the SAP technical name"), tr("from the Text description")});
    groupBox_3->setTitle(tr("Rows to Extract"));
    label_8->setText(tr("Extract from Row number:"));
    label_9->setText(tr("Quantity of Rows to extract:\n(use 0 for no limits)"));
    cbEmptyToNull->setText(tr("Convert all Empty cells to NULL cells"));
    cbTypedValues->setText(tr("Convert SAP values (signs, dates, times)"));
    // The page is found by its pointer and not by a fixed number, so moving a tab does not put the
    // title on the wrong page.
    tabWidget->setTabText(tabWidget->indexOf(tab), tr("Standard Parameters"));

    labelDownload->setText(QString());
    groupBox->setTitle(tr("SAP connection"));
    label_2->setText(tr("Host Name:"));
    label_3->setText(tr("Client:"));
    label_6->setText(tr("System Number:"));
    label_4->setText(tr("User:"));
    label_5->setText(tr("Password:"));
    label_13->setText(tr("Trace Level"));
    cmbTrace->clear();
    // The position is what the slot receives, from 0 for off to 3 for full, so a new level cannot
    // be put in the middle without shifting the ones after it.
    cmbTrace->insertItems(0, {tr("off"), tr("brief"), tr("verbose"), tr("full")});
    label_7->setText(tr("Language:"));
    label_14->setText(tr("SAPRouter String"));
    cbLoadBalancing->setText(tr("Load Balancing"));
    label_17->setText(tr("System ID:"));
    label_18->setText(tr("Group:"));
    groupBox_4->setTitle(tr("Extraction configuration"));
    label_10->setText(tr("ABAP function to call to run the extraction:\n(do not change unless you "
                         "know what you are doing)"));
    cmbAbap->clear();
    // Here the text itself reaches the slot, so the order is free but the spelling counts: a
    // translation that altered an entry would name another function. Filling the emptied box makes
    // the first entry current.
    cmbAbap->insertItems(0,
                         {tr("/SAPDS/RFC_READ_TABLE"), tr("BBP_RFC_READ_TABLE"),
                          tr("RFC_READ_TABLE"), tr("Z_AW_RFC_READ_TABLE"), tr("ZRFC_READ_TABLE")});
    label_11->setText(tr("Extract data by block of X rows. X=?"));
    label_16->setText(tr("The given ABAP function can extract maximum Z\ncharacters per row. Z=?"));
    pbCopy->setText(tr("Copy a default \"ZRFC_READ_TABLE\" into the clipboard."));
    groupBox_6->setTitle(tr("Throttling"));
    label_21->setText(tr("After extracting one data block, wait for W seconds\nbefore extracting "
                         "the next block of X rows. W=?"));
    groupBox_5->setTitle(tr("Management of SAP TIME OUT errors"));
    label_19->setText(tr("Number of Time-out errors before aborting:"));
    label_20->setText(tr("After a Time-out error, wait for S seconds before running\nagain the "
                         "extraction of the current block of X rows. S=?"));
    groupBox_7->setTitle(tr("Reading by key ranges"));
    cbKeyRanges->setText(tr("Read by key ranges (exact on every database)"));
    label_22->setText(tr("Parallel reads:"));
    // The options beyond the original form say what they do and when to use them, in one or
    // two sentences: a new option adds its tooltip here.
    cbTypedValues->setToolTip(
        tip("Converts each value by its SAP type: numbers get their sign in front, dates become "
            "YYYY-MM-DD and times HH:MM:SS. Use it when the rows go to a database or a "
            "spreadsheet that must read them as numbers and dates."));
    cbKeyRanges->setToolTip(
        tip("Reads the table in ranges of its key instead of by row numbers, so that no row is "
            "skipped or read twice, whatever the database under SAP. Use it for large tables and "
            "for tables that change while they are read."));
    sbParallelReads->setToolTip(
        tip("How many key ranges are read at the same time, each over its own connections. Raise "
            "it to read a large table faster when the SAP system has work processes to spare; it "
            "applies only when reading by key ranges."));
    // Reads the tooltip back from the field, so it must follow the call that sets it; label and
    // field then show the same text. The two labels of the last group do likewise.
    label_22->setToolTip(sbParallelReads->toolTip());
    cbConsistentRows->setText(tr("Check that wide rows come from one moment"));
    cbConsistentRows->setToolTip(
        tip("When a row is read over several connections, read the columns of each key range "
            "again and re-read the rows that changed meanwhile. Switch it off for speed on tables "
            "nobody writes while they are read."));
    // The spaces inside the prefix and suffix separate the words from the number. Both are display
    // only, and value() still returns the plain number.
    sbMaxConnections->setPrefix(tr("At most "));
    sbMaxConnections->setSuffix(tr(" connections"));
    sbMaxConnections->setToolTip(
        tip("The connections a run may hold at once, the first one included. Key ranges are read "
            "fewer at a time rather than go over it; keep it below your system's logon limit."));
    groupBox_8->setTitle(tr("Changed rows only"));
    label_23->setText(tr("Watermark fields:"));
    // Shown only while the field is empty, and not part of its text, so an untouched field still
    // reads as empty.
    leDeltaFields->setPlaceholderText(tr("e.g. AEDAT, CPUDT CPUTM, TIMESTAMP or ERDAT;AEDAT"));
    leDeltaFields->setToolTip(
        tip("Reads only the rows changed since the last run: a date field, a date and a time "
            "field, or a 15-digit timestamp field, several joined by ';' meaning OR. Leave it "
            "empty to read every row; a run keeps its place only where its host keeps the mark."));
    label_23->setToolTip(leDeltaFields->toolTip());
    label_24->setText(tr("Read again below the last mark:"));
    sbDeltaOverlap->setSuffix(tr(" minutes"));
    sbDeltaOverlap->setToolTip(
        tip("How far below the last run's upper bound the next run starts, for rows committed "
            "late. A date field alone always reads its last day again."));
    label_24->setToolTip(sbDeltaOverlap->toolTip());
    tabWidget->setTabText(tabWidget->indexOf(tab_2), tr("Advanced Parameters"));

    label_12->setText(tr("Row Filter (where clause):"));
    tabWidget->setTabText(tabWidget->indexOf(tab_3), tr("Filter"));
}
