/*
 * Saves an image to a file and logs the outcome, returning whether it was written.
 */
#include "widgets/ScreenPicture.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>

namespace widgets {

bool saveScreenPicture(const QImage& picture, const QString& name, const QString& file, const QStringList& known)
{
    if (picture.isNull()) {
        LOGE("No screen %@ to render; known: %@", name, known.join(QStringLiteral(", ")));
        return false;
    }
    // QImage::save does not create missing folders; it picks the format from the file's suffix.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!picture.save(file)) {
        LOGE("Could not write the screenshot %@", file);
        return false;
    }
    LOGI("Screen %@ written to %@", name, file);
    return true;
}

} // namespace widgets
