#pragma once

#include <mainui.h>

#include <QMutex>
#include <QPointer>

class StudioWindow;

// What the plug-in's calls of MainUI reach in the studio: log lines go to the window's log pane
// (from any thread, through the window's event queue), changes mark the document modified when a
// value differs from the file's.
class StudioBackend : public MainUIBackend
{
public:
    explicit StudioBackend(StudioWindow *window);

    void log(int level, const QString &text) override;
    void documentModified() override;
    void propertiesChanged(UpdateClassWidget *panel) override;
    void saveAll() override;
    OrvantoGraph *editedGraph() override;
    QString columnChooserReason() override;

private:
    QPointer<StudioWindow> window;
    // errors logged since the panel's column chooser began (it calls saveAll first)
    QMutex chooserMutex;
    bool chooserWatch = false;
    QString chooserError;
};
