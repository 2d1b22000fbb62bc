#pragma once
// One item of the list menu.
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

namespace widgets {

class ListItem {
public:
    QString text;
    QImage image;
    QPointer<QObject> target; // not owned
    QByteArray action;
    int badgesCount = 0;
};

} // namespace widgets
