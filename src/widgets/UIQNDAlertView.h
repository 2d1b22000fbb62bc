#pragma once
// An alert that stacks labels, text fields and buttons added by the caller under its message and
// keeps tagged parameters. It covers the window with a centred box, as the platform alert does.
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace widgets {

class UIQNDAlertView;

class UIQNDAlertViewDelegate {
public:
    virtual ~UIQNDAlertViewDelegate() = default;
    // 0 the cancel button, then the other buttons in order.
    virtual void alertView(UIQNDAlertView* alert, int clickedButtonAtIndex) = 0;
};

class UIQNDAlertView : public QWidget {
    Q_OBJECT
public:
    static constexpr int BoxWidth = 284;

    UIQNDAlertView(const QString& title, const QString& message, UIQNDAlertViewDelegate* delegate,
                   const QString& cancelButtonTitle, const QStringList& otherButtonTitles, QWidget* parent = nullptr);
    ~UIQNDAlertView() override;

    void addLabel(const QString& text, qint64 tag);
    QLineEdit* addTextField(const QString& caption, const QString& placeHolder, Qt::InputMethodHints keyboardType,
                            qint64 tag);
    // The action fires when the button is pressed down.
    QPushButton* addButton(const QString& title, std::function<void()> action, const QString& backgroundImage,
                           qint64 tag);

    void addParameter(const QVariant& parameter, qint64 tag);
    QVariant getParameterWithTag(qint64 tag) const;
    // Replaces a stored parameter; without one, sets the text of the button, field or label
    // carrying the tag and stores nothing.
    void setParameter(const QVariant& parameter, qint64 tag);

    // Presents the alert through the navigation shell, or as its own window without one.
    void show();

    double position() const { return position_; }
    double offset() const { return offset_; }
    QWidget* box() const { return box_; }
    QList<QPushButton*> alertButtons() const { return alertButtons_; }

private:
    void layoutBox();
    void clicked(int index);

    UIQNDAlertViewDelegate* delegate_ = nullptr;
    double position_ = 0;
    double offset_ = 50;
    QMap<qint64, QVariant> parametersDict_;
    QWidget* box_ = nullptr;
    QList<QPushButton*> alertButtons_;
    int baseHeight_ = 0;
};

} // namespace widgets
