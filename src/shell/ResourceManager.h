#pragma once
// The device's model and speed class from its hardware model text, the device group resource
// paths are built with, images by group, paths in the Library folder and a blocking wait view.
#include <QImage>
#include <QObject>
#include <QString>

class QWidget;

namespace shell {

class ResourceManager : public QObject {
    Q_OBJECT
public:
    static constexpr int WaitViewTag = 11;
    static constexpr int WaitSpinnerTag = 123;

    // Made on first use; the process keeps it to its end.
    static ResourceManager* getInstance();
    // Registers "resourceManager.checkDeviceTypeSpeed" and "resourceManager.checkDeviceType";
    // the application calls it once before the boot.
    static void registerAskable();

    static QString checkDeviceGroupTypeGUI();
    QString checkDeviceGroupType() const;
    // The model name of this machine.
    QString checkDeviceType() const;
    // 0 slowest to 3 fastest.
    static int checkDeviceTypeSpeed();
    static QString deviceTypeForMachine(const QString& machine);
    static int speedForMachine(const QString& machine);

    // group "/" deviceGroup "/" name among the build's resources; a drawn image of that name
    // when the build has no such file.
    QImage image(const QString& name, const QString& group) const;
    QString imagePath(const QString& name, const QString& group) const;
    QString getFullPathToFile(const QString& fileName) const;

    // Shown over the window's topmost sub-view; none when the window has no sub-view.
    QWidget* showWaitView(const QString& textKey, QWidget* window);
    bool hideWaitView(QWidget* window);

    QString deviceGroup() const { return deviceGroup_; }
    void setDeviceGroup(const QString& group) { deviceGroup_ = group; }

private:
    ResourceManager();
    QString deviceGroup_;
};

} // namespace shell
