#pragma once
// The navigation shell's top bar ("dorvoViews.topBar") as screens below the shell drive it.
#include <QImage>
#include <QString>
#include <functional>

class QAbstractButton;
class QObject;
class QWidget;

namespace widgets {

class SwingDelegate;

class TopBarControl {
public:
    virtual ~TopBarControl() = default;

    // 0 to 3; other values are ignored.
    virtual void setMode(int mode) = 0;
    virtual int mode() const = 0;
    virtual void setAuxLabelText(const QString& text) = 0;
    virtual QAbstractButton* rightActionButton() const = 0;
    virtual QAbstractButton* secondRightActionButton() const = 0;
    // A null context or an empty action hides the button; the action never outlives `context`.
    // `name` tells the action apart in logs and tests.
    virtual void setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                      const QImage& image)
        = 0;
    virtual void setSecondRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                            const QImage& image)
        = 0;
    // Page button `buttonNr` (1 to 4) opens the page the shell lists under `itemName` ("dialpad",
    // ...); false when the shell lists no such page.
    virtual bool setPageItem(int buttonNr, const QString& itemName)
    {
        (void)buttonNr;
        (void)itemName;
        return false;
    }
    // Page button `buttonNr` runs the shell's screen builder `selector`, shown with the two images.
    virtual void setPageBuilder(int buttonNr, const QString& selector, const QString& imageNormal,
                                const QString& imagePressed)
    {
        (void)buttonNr;
        (void)selector;
        (void)imageNormal;
        (void)imagePressed;
    }
    // Selects page button `page` (1 to 4); with `forceReload` also when it is selected already.
    virtual void selectPage(int page, bool forceReload)
    {
        (void)page;
        (void)forceReload;
    }
    // Takes `screen` off the shown page's stack as the Back button does (the bar follows, showing
    // the pages again when the page's first screen is back); false when `screen` is not the top of
    // the shown page's stack over its first screen.
    virtual bool popScreen(QWidget* screen)
    {
        (void)screen;
        return false;
    }
    // The screen that takes the swipes while a sub-screen shows (modes 1 and 2); none by default.
    virtual void setSwingDelegate(SwingDelegate* delegate) { (void)delegate; }
    virtual SwingDelegate* swingDelegate() const { return nullptr; }
};

} // namespace widgets
