#pragma once
// Small helpers the shell's own screens share: localized texts, settings of the build and the
// application's alert.
#include "core/Utils.h"
#include "platform/Composer.h"
#include "widgets/SquareAlertView.h"
#include "widgets/StringTable.h"
#include "widgets/ViewPresenter.h"

#include <QCoreApplication>
#include <QString>

namespace widgets {

// The application's localized text for a key: a loaded translation, else the build's English
// table, else the key itself.
inline QString localized(const char* key)
{
    StringTable::install();
    return QCoreApplication::translate("Localizable", key);
}

// A build setting by dotted key path of the user defaults.
inline QVariant buildSetting(const QString& keyPath) { return core::Utils::objectFromUserDefaultsForPath(keyPath); }

// Shows a square alert with an "OK" button; false (and nothing left behind) without a shell.
inline bool showOkAlert(const QString& title, const QString& message, SquareAlertViewDelegate* delegate = nullptr,
                        qint64 tag = 0)
{
    if (!ViewPresenter::fromRegistry())
        return false;
    auto* alert = new SquareAlertView();
    alert->setTag(tag);
    alert->setAlertTitle(title);
    alert->setMessage(message);
    alert->setButtonTitle(localized("OK"));
    alert->setDelegate(delegate);
    alert->show();
    return true;
}

// The alert that follows a mail composer's result: none when it was cancelled or saved.
inline void showMailResultAlert(platform::Composer::MailResult result)
{
    using Result = platform::Composer::MailResult;
    switch (result) {
    case Result::Cancelled:
    case Result::Saved: return;
    case Result::Sent: showOkAlert(localized("Email has been sent."), QString()); return;
    case Result::Failed: showOkAlert(localized("Email error."), localized("Some error occcured.")); return;
    }
    showOkAlert(localized("Email error."), localized("Unknown error."));
}

} // namespace widgets
