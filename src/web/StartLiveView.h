#pragma once
// The web view as the program starts it: read the setting (command line,
// else section Web of timer.ini); off unless it names an address. When it
// cannot be read or an address cannot be opened, one error box says why and
// the board runs on without the view. Once it listens, the addresses to
// open go to standard output, one line each; a view the network can reach
// without a key, or a key in a file other users may read, is warned about
// on standard error in one sentence.
#include "web/LiveView.h"
#include "web/ServeSetting.h"

#include <QStringList>

#include <functional>
#include <memory>

class IniFile;

// prepare: called before the view listens (the program gives it the
// results there). showError: the error box (ShowError from the program's
// dialogs when not given).
std::unique_ptr<LiveView> StartLiveView(const ServeSetting& setting, const BoardModel& model, const BoardColors& colors,
                                        const std::function<void(LiveView&)>& prepare = {},
                                        const std::function<void(const QString&)>& showError = {});
std::unique_ptr<LiveView> StartLiveView(const QStringList& arguments, const IniFile& ini, const BoardModel& model,
                                        const BoardColors& colors,
                                        const std::function<void(const QString&)>& showError = {});

// What the program says once the view listens on listened:port: the lines
// for standard output (the addresses to open), and the warnings for
// standard error (one sentence each).
struct LiveViewNotes {
    QStringList addresses;
    QStringList warnings;
};
LiveViewNotes NotesOfLiveView(const ServeSetting& setting, const QList<QHostAddress>& listened, quint16 port,
                              const QList<QHostAddress>& machineAddresses);
