#pragma once
// A full-screen hint: a dimmed backdrop with a text bubble and two buttons. With a dismiss key,
// the left button remembers in the user defaults that the user dismissed it, so that its owner
// shows it only once.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace widgets {

class ImageView;

class HintViewControllerDelegate {
public:
    virtual ~HintViewControllerDelegate() = default;
    // 0 the left button, 1 the right button.
    virtual void onHintButtonPressed(int button) = 0;
};

class HintViewController : public QWidget {
    Q_OBJECT
public:
    explicit HintViewController(QWidget* parent = nullptr);

    // "Dismiss" on the left, "OK" on the right.
    void showHint(const QString& text);
    void showHint(const QString& text, const QString& leftTitle, const QString& rightTitle);
    void onLeftButtonPress();
    void onRightButtonPress();

    QString dissmisKey() const { return dissmisKey_; }
    void setDissmisKey(const QString& key) { dissmisKey_ = key; }
    // Not owned.
    HintViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(HintViewControllerDelegate* delegate) { delegate_ = delegate; }

    QLabel* textLabel() const { return textLabel_; }
    QPushButton* leftBtn() const { return leftBtn_; }
    QPushButton* rightBtn() const { return rightBtn_; }
    ImageView* contentView() const { return contentView_; }
    QWidget* bubble() const { return bubble_; }

private:
    void viewDidLoad();

    QWidget* bubble_ = nullptr;
    ImageView* contentView_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QPushButton* leftBtn_ = nullptr;
    QPushButton* rightBtn_ = nullptr;
    QString dissmisKey_;
    HintViewControllerDelegate* delegate_ = nullptr;
};

} // namespace widgets
