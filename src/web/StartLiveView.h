#pragma once
// The web view as the program starts it: read the setting (command line,
// else section Web of timer.ini); off unless it names an address. When it
// cannot be read or an address cannot be opened, one error box says why and
// the board runs on without the view.
#include "web/LiveView.h"

#include <QStringList>

#include <functional>
#include <memory>

class IniFile;

// showError: the error box (ShowError from the program's dialogs when not given).
std::unique_ptr<LiveView> StartLiveView(const QStringList& arguments, const IniFile& ini, const BoardModel& model,
                                        const BoardColors& colors,
                                        const std::function<void(const QString&)>& showError = {});
