#pragma once
// One item of a popup menu: a label, an optional image and an optional action (a method of the
// target called by name with the label).
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

namespace widgets {

class PopupItem {
public:
    PopupItem(const QString& label, const char* event, QObject* object, const QImage& image = {})
        : plabel(label)
        , pevent(event ? QByteArray(event) : QByteArray())
        , pobject(object)
        , image(image)
    {
    }

    QString plabel;
    QByteArray pevent; // empty: the item only reports its label
    QPointer<QObject> pobject; // not owned
    QImage image;
};

} // namespace widgets
