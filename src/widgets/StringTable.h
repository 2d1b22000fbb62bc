#pragma once
// The build's English texts for every text key the screens and the settings file use, answered
// to QCoreApplication::translate("Localizable", key) so that no screen shows a raw key. A
// translation installed later takes precedence.
#include <QHash>
#include <QString>
#include <QTranslator>

namespace widgets {

class StringTable : public QTranslator {
    Q_OBJECT
public:
    // Loads the table (once) and installs it on the running application (once per application).
    static void install();
    // The English text of a key; empty when the table has none.
    static QString text(const QString& key);
    static bool contains(const QString& key);
    static QStringList keys();

    bool isEmpty() const override;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    explicit StringTable(QObject* parent);
    static const QHash<QString, QString>& table();
};

} // namespace widgets
