/*
 * Builds an action on its own globals, records host calls by installing a MainUI backend for the
 * fixture's lifetime, and opens the action's property panel on request. Tests set up the action
 * first, call open(), drive the widgets and then compare the two counters.
 */
#pragma once

#include "plugin/sapreader.h"
#include "ui/panel/interface_actionsap.h"

#include <globalparameters.h>
#include <mainui.h>
#include <xmlnode.h>

#include <QLoggingCategory>
#include <QTest>

#include <memory>

// One action with its panel, the host calls recorded.
struct PanelFixture
{
    GlobalParameters globals;
    SAPReader action{XMLNode(), &globals};
    RecordingMainUI host;
    std::unique_ptr<Interface_ActionSAP> panel;

    PanelFixture()
    {
        // the filter's slot has no signal to connect to, which connectSlotsByName remarks on
        QLoggingCategory::setFilterRules(
            QStringLiteral("qt.core.qmetaobject.connectslotsbyname.warning=false"));
        MainUI::setBackend(&host);
    }
    ~PanelFixture()
    {
        // The panel goes while the action and the recording backend are still in place.
        panel.reset();
        MainUI::setBackend(nullptr);
    }
    Interface_ActionSAP *open()
    {
        // The old panel, if there is one, is deleted only after the new one has been built.
        panel.reset(static_cast<Interface_ActionSAP *>(action.createPropertiesWidget(nullptr)));
        panel->show();
        return panel.get();
    }
    template <typename W> W *find(const char *name) const
    {
        W *w = panel->findChild<W *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    int changed() const { return host.propertiesChangedCount(); }
    int modified() const { return host.documentModifiedCount(); }
};
