#pragma once
// The top bar as the settings screens drive it: whatever is registered as "dorvoViews.topBar"
// when it is a widgets::TopBarControl, or this process's own stand-in when the navigation shell
// registered none.
#include "widgets/TopBarControl.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QPushButton;

namespace settings_ui {

// The stand-in: keeps the mode, the title and two buttons that run their actions.
class FallbackTopBar : public QObject, public widgets::TopBarControl {
    Q_OBJECT
public:
    explicit FallbackTopBar(QObject* parent = nullptr);
    ~FallbackTopBar() override;

    void setMode(int mode) override;
    int mode() const override { return mode_; }
    void setAuxLabelText(const QString& text) override { auxLabelText_ = text; }
    QString auxLabelText() const { return auxLabelText_; }
    QAbstractButton* rightActionButton() const override;
    QAbstractButton* secondRightActionButton() const override;
    void setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                              const QImage& image) override;
    void setSecondRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                    const QImage& image) override;

private:
    void configure(QPushButton* button, QObject* context, const QString& name, std::function<void()> action,
                   const QImage& image);

    int mode_ = 0;
    QString auxLabelText_;
    QPushButton* right_ = nullptr;
    QPushButton* secondRight_ = nullptr;
};

class SettingsTopBar {
public:
    SettingsTopBar() = delete;

    // The registered top bar, or the stand-in (also when the registered object is no top bar).
    static widgets::TopBarControl* instance();
    static FallbackTopBar* fallback();

    static void setMode(int mode);
    static int mode();
    static void setTitle(const QString& title);
    static QAbstractButton* rightButton();
    static QAbstractButton* secondRightButton();
    // `name` tells the action apart (the buttons carry it as "selectorName").
    static void setRightButton(QObject* context, const QString& name, std::function<void()> action,
                               const QImage& image);
    static void setSecondRightButton(QObject* context, const QString& name, std::function<void()> action,
                                     const QImage& image);
    static void hideRightButtons();
};

} // namespace settings_ui
