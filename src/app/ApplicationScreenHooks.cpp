// What the application object does for screens: the grouped-cell look, the background colour of
// the colour editor, the calling logic's alerts, the back-to-call button and the web screen of
// settings links.
#include "app/Application.h"
#include "app/Localized.h"
#include "calling/ui/CallingAlertViews.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "settings/ui/SettingsScreen.h"
#include "shell/AppearanceOverrides.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "shell/WebViewController.h"
#include "widgets/ApplicationHooks.h"
#include "widgets/BackToCallView.h"
#include "widgets/KeyboardAccess.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QTableWidget>

namespace app {

namespace {
const QColor kSelectedCell(18, 110, 181);

// The single-row case is tested first because that row is both first and last and would otherwise
// get the top image. With three rows, rows 0, 1 and 2 give the top, middle and bottom images.
QString cellImageName(int row, int rows)
{
    if (row == 0 && rows == 1)
        return QStringLiteral("single_cell.png");
    if (row == 0)
        return QStringLiteral("top_cell.png");
    if (row == rows - 1)
        return QStringLiteral("bottom_cell.png");
    return QStringLiteral("middle_cell.png");
}
} // namespace

void Application::installScreenHooks()
{
    widgets::ApplicationHooks::setCellCustomizer(
        [this](QTableWidgetItem* cell, QTableWidget* table, int row) { customizeTableViewCell(cell, table, row); });
    shell::AppearanceOverrides::setApplicationBackgroundHandler(
        [this](int red, int green, int blue) { setBackgroundColor(red, green, blue); });
    // The call screen offers the way back to itself when the user leaves it for the pages.
    widgets::ApplicationHooks::setBackToCallSwitch([this](bool shown) { enableBackToCallViewButton(shown); });
    // The calling, account and voicemail checks raise their alerts through the calling logic.
    calling_ui::CallingAlertViews::install();
    // A settings link that is not marked for the desktop's browser opens in the program's own
    // web screen, over the window with its Back.
    settings_ui::SettingsScreen::setInAppUrlOpener(
        [](const QUrl& url, settings_ui::SettingsScreen*) { (new shell::WebViewController())->openURL(url); });
}

// The cell, back-to-call and background hooks hold lambdas that captured this application, so they
// must be emptied before it is destroyed, or a later call would reach a dead object.
void Application::removeScreenHooks()
{
    widgets::ApplicationHooks::setCellCustomizer({});
    widgets::ApplicationHooks::setBackToCallSwitch({});
    shell::AppearanceOverrides::setApplicationBackgroundHandler({});
    calling_ui::CallingAlertViews::uninstall();
    settings_ui::SettingsScreen::setInAppUrlOpener(nullptr);
}

// The image is scaled to the row's size at the time of the call, so a cell whose row or table is
// resized later needs another call to fit again. A null cell or table is ignored.
void Application::customizeTableViewCell(QTableWidgetItem* cell, QTableWidget* table, int row)
{
    if (!cell || !table)
        return;
    const QImage image = widgets::ApplicationHooks::resourceImage(QStringLiteral("Res/Settings"),
                                                                  cellImageName(row, table->rowCount()));
    // A table that is not laid out yet can report a zero size, and scaling to zero would give a
    // null image, so both sides are kept at one pixel or more.
    const int height = qMax(1, table->rowHeight(row));
    const int width = qMax(1, table->viewport()->width());
    // A missing image sets an empty brush, which clears any earlier backdrop and leaves the
    // table's own look.
    cell->setBackground(image.isNull()
                            ? QBrush()
                            : QBrush(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // The name is stored even when the image could not be loaded, so the cell still tells which
    // position it was styled for. This role must stay free of other data in these cells.
    cell->setData(Qt::UserRole + 1, cellImageName(row, table->rowCount()));
    // The highlight belongs to the whole table, not to one cell. Starting from the table's current
    // palette keeps its other colours.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Highlight, kSelectedCell);
    table->setPalette(palette);
}

// The application's own window wins, then the one of the shell views. The result is null when
// neither exists, so callers must check it.
QWidget* Application::mainWindow() const
{
    if (window_)
        return window_;
    const auto views = std::dynamic_pointer_cast<shell::DorvoViews>(dorvoViews_);
    return views ? views->window() : nullptr;
}

// The overlay is built on the first request to show it and reused afterwards; hiding never builds
// one.
void Application::enableBackToCallViewButton(bool enable)
{
    if (!enable) {
        if (backToCallView_)
            backToCallView_->hide();
        return;
    }
    QWidget* window = mainWindow();
    if (!window) {
        LOGW("No window to show the back-to-call button on");
        return;
    }
    if (!backToCallView_) {
        const bool tablet = resourceDevicePath() == QLatin1String("iPad");
        QFont font;
        font.setPixelSize(tablet ? 24 : 14);
        const QString title = localized(QStringLiteral("Back To Calls"));
        // The title wraps at 800 pixels, and the measured height picks the padding. On a phone, a
        // 90 by 17 text gives a 100 by 50 button, while a 34-pixel-high text gives 34 + 25 = 59.
        const QSize text = QFontMetrics(font).boundingRect(QRect(0, 0, 800, 1100), Qt::TextWordWrap, title).size();
        const int width = text.width() + (tablet ? 40 : 10);
        const int height = text.height() > 30 ? text.height() + (tablet ? 35 : 25) : (tablet ? 60 : 50);
        backToCallView_ = new widgets::BackToCallView(window->rect(), window);
        auto* button = new QPushButton(title, backToCallView_);
        backToCallButton_ = button;
        button->setFont(font);
        button->setGeometry((window->width() - width) / 2, 0, width, height);
        button->setStyleSheet(QStringLiteral("QPushButton { color: black; padding-top: 20px; "
                                             "border: 1px solid #8a8a8a; border-top: none; "
                                             "border-bottom-left-radius: 6px; "
                                             "border-bottom-right-radius: 6px; "
                                             "background: #e6e6ea; }"));
        connect(button, &QPushButton::clicked, this, &Application::backToCallView);
        widgets::makeAccessibleButton(button, title);
    } else if (backToCallView_->parentWidget() != window) {
        // Qt hides a widget when its parent changes, so the show() below is needed on this path
        // too.
        backToCallView_->setParent(window);
    }
    backToCallView_->setGeometry(window->rect());
    backToCallView_->show();
    // Pages added to the window since the last time would otherwise cover the button.
    backToCallView_->raise();
}

void Application::backToCallView()
{
    // The call-screen bridge is bound by the boot table as a plain object: called by name.
    QObject* bridge = sipUiConnector_.get();
    // The lookup compares the full normalized signature, so renaming the bridge's method or
    // changing its parameter breaks this link at run time, not at build time. The direct
    // connection finishes the call before the button is hidden.
    if (bridge && bridge->metaObject()->indexOfMethod("tryToShowCallViewOnParent(QObject*)") >= 0)
        QMetaObject::invokeMethod(bridge, "tryToShowCallViewOnParent", Qt::DirectConnection, Q_ARG(QObject*, nullptr));
    else
        LOGW("No call screen to go back to");
    // This runs on both branches, so a click removes the button even when there is no call screen
    // to return to.
    if (backToCallView_)
        backToCallView_->hide();
}

} // namespace app
