/*
 * Keeps replaceable hooks in one state shared by the whole process. The resource functions join
 * folder, device group and file name, while the cell and back-to-call functions pass their
 * arguments to a callback if one is set and otherwise do nothing. A setter replaces the earlier
 * value, and reset drops them all. The state has no lock, so it is meant for use from a single
 * thread.
 */
#include "widgets/ApplicationHooks.h"

#include "widgets/KitImages.h"
#include "widgets/ShellEnvironment.h"

#include <QFileInfo>

namespace widgets {

namespace {
struct State {
    QString devicePath;
    ApplicationHooks::CellCustomizer customizer;
    ApplicationHooks::BackToCallSwitch backToCall;
};

State& state()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static State s;
    return s;
}
} // namespace

QString ApplicationHooks::resourceDevicePath()
{
    // An empty path counts as not set, so setting one brings the default back.
    if (!state().devicePath.isEmpty())
        return state().devicePath;
    return Environment::isTablet() ? QStringLiteral("iPad") : QStringLiteral("iPhone");
}

void ApplicationHooks::setResourceDevicePath(const QString& path) { state().devicePath = path; }

QString ApplicationHooks::resourcePath(const QString& folder, const QString& file)
{
    return folder + QLatin1Char('/') + resourceDevicePath() + QLatin1Char('/') + file;
}

QImage ApplicationHooks::resourceImage(const QString& folder, const QString& file)
{
    return KitImages::named(QFileInfo(resourcePath(folder, file)).fileName());
}

void ApplicationHooks::customizeTableViewCell(QTableWidgetItem* cell, QTableWidget* table, int row)
{
    if (state().customizer)
        state().customizer(cell, table, row);
}

void ApplicationHooks::setCellCustomizer(CellCustomizer customizer) { state().customizer = std::move(customizer); }

void ApplicationHooks::enableBackToCallViewButton(bool shown)
{
    if (state().backToCall)
        state().backToCall(shown);
}

void ApplicationHooks::setBackToCallSwitch(BackToCallSwitch backToCall) { state().backToCall = std::move(backToCall); }

void ApplicationHooks::reset() { state() = State(); }

} // namespace widgets
