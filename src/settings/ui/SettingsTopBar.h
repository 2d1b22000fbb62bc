#pragma once
// The top bar as the settings screens drive it: whatever is registered as "dorvoViews.topBar",
// reached by operation name (setMode, mode, setAuxLabelText, rightButton, secondRightButton,
// setRightButtonTarget, setSecondRightButtonTarget), or this process's own stand-in when the
// navigation shell registered none.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QPushButton;

namespace settings_ui {

// The stand-in: keeps the mode, the title and two buttons that call their target by name.
class FallbackTopBar : public QObject {
    Q_OBJECT
public:
    explicit FallbackTopBar(QObject* parent = nullptr);
    ~FallbackTopBar() override;

    Q_INVOKABLE void setMode(int mode);
    Q_INVOKABLE int mode() const { return mode_; }
    Q_INVOKABLE void setAuxLabelText(const QString& text) { auxLabelText_ = text; }
    Q_INVOKABLE QString auxLabelText() const { return auxLabelText_; }
    Q_INVOKABLE QAbstractButton* rightButton() const;
    Q_INVOKABLE QAbstractButton* secondRightButton() const;
    // A null target or an empty operation hides the button.
    Q_INVOKABLE void setRightButtonTarget(QObject* target, const QString& selector, const QImage& normal,
                                          const QImage& pressed);
    Q_INVOKABLE void setSecondRightButtonTarget(QObject* target, const QString& selector, const QImage& normal,
                                                const QImage& pressed);

private:
    void configure(QPushButton* button, QObject* target, const QString& selector, const QImage& normal);

    int mode_ = 0;
    QString auxLabelText_;
    QPushButton* right_ = nullptr;
    QPushButton* secondRight_ = nullptr;
};

class SettingsTopBar {
public:
    SettingsTopBar() = delete;

    // The registered top bar, or the stand-in.
    static QObject* instance();
    static FallbackTopBar* fallback();

    static void setMode(int mode);
    static int mode();
    static void setTitle(const QString& title);
    static QAbstractButton* rightButton();
    static QAbstractButton* secondRightButton();
    static void setRightButton(QObject* target, const QString& selector, const QImage& image);
    static void setSecondRightButton(QObject* target, const QString& selector, const QImage& image);
    static void hideRightButtons();
};

} // namespace settings_ui
