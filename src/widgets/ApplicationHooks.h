#pragma once
// What the widgets need of the application object before it exists: the device folder of the
// resource paths, the shared table-cell styling and the back-to-call button. Each is a hook with a default.
#include <QImage>
#include <QString>
#include <functional>

class QModelIndex;
class QTableWidget;
class QTableWidgetItem;

namespace widgets {

class ApplicationHooks {
public:
    ApplicationHooks() = delete;

    // The device group of resource paths: "iPad" on the tablet idiom, "iPhone" otherwise, unless set.
    static QString resourceDevicePath();
    static void setResourceDevicePath(const QString& path);

    // folder "/" device group "/" file.
    static QString resourcePath(const QString& folder, const QString& file);
    // The image of that path; our drawings are found by the file name alone.
    static QImage resourceImage(const QString& folder, const QString& file);

    using CellCustomizer = std::function<void(QTableWidgetItem*, QTableWidget*, int row)>;
    static void customizeTableViewCell(QTableWidgetItem* cell, QTableWidget* table, int row);
    static void setCellCustomizer(CellCustomizer customizer);

    // The "Back To Calls" button over the window: shown while the user is on the pages during a
    // call, hidden when the call screen is back or the calls are over. Without a switch set (no
    // application object) nothing shows.
    using BackToCallSwitch = std::function<void(bool shown)>;
    static void enableBackToCallViewButton(bool shown);
    static void setBackToCallSwitch(BackToCallSwitch backToCall);

    static void reset();
};

} // namespace widgets
