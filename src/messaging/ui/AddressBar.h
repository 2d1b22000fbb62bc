#pragma once
// The "To:" strip of a new message: typed numbers or SIP addresses and numbers picked from the
// contacts become rounded bubbles that wrap over lines; backspace on the empty field first
// selects and then removes the last bubble. The empty field always holds one blank (" ").
// It keeps the ordered recipient entries ("to", "displayNumber", "SipUser", "Name",
// "CompositeName") that the conversation screen reads when it sends.
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace widgets {
class SquareStripe;
}

namespace messaging {

class AddressBarDelegate {
public:
    virtual ~AddressBarDelegate() = default;
    virtual void setEnableSendButton(bool enable) = 0;
    // false while the address field is edited (the composer then serves the addresses).
    virtual void setMessageBarForText(bool text) = 0;
    virtual void setHiddenFromBar(bool) {}
};

// The scrolling content of the bar; presses also go to the bar.
class AddressScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit AddressScrollView(QWidget* parent = nullptr);
    QObject* toucheDelegate() const { return toucheDelegate_; }
    void setToucheDelegate(QObject* receiver) { toucheDelegate_ = receiver; }
    void scrollToBottomAnimated(bool animated);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QObject> toucheDelegate_;
};

// A text view without margins around its text.
class UIZeroEdgeInsetTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit UIZeroEdgeInsetTextView(QWidget* parent = nullptr);
    QMargins contentInset() const { return {}; }
};

class AddressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 44;
    static constexpr int kMaxHeight = 65;
    // The first line of the placeholder: its top and line height.
    static constexpr int kFirstLineY = 8;
    static constexpr int kLineHeight = 24;

    explicit AddressBar(QWidget* parent = nullptr);

    void setDelegate(AddressBarDelegate* delegate) { delegate_ = delegate; }
    AddressBarDelegate* delegate() const { return delegate_; }
    const QList<QVariantMap>& addressList() const { return addressList_; }
    QLineEdit* tfAddress() const { return tfAddress_; }
    QLabel* toLabel() const { return toLabel_; }
    AddressScrollView* scrollableContent() const { return scrollableContent_; }
    QPushButton* addButton() const { return addButton_; }
    qint64 selectedAddress() const { return selectedAddress_; }
    int popupOrientation() const { return popupOrientation_; }
    void setPopupOrientation(int orientation) { popupOrientation_ = orientation; }

    void addDestinationNumber(const QString& number);
    void addDestinationNumber(const QString& number, const QString& compositeName, const QString& displayNumber);
    // A number picked from the contacts.
    Q_INVOKABLE void addPickedNumber(const QString& callItem, const QString& name, bool sipUser);
    Q_INVOKABLE void contactsPickerCancelled();
    void updateAddressBar();
    void addressBarDidEndEditing();
    QRect getAddressBarRect(bool collapsed) const;
    // The content height of the laid-out bubbles and field.
    int contentHeight() const { return contentHeight_; }
    static QImage createGradient(QSize size, bool selected);

    // The text field's rules, as the field's key handling applies them.
    bool textFieldShouldBeginEditing();
    void textFieldDidEndEditing();
    bool textFieldShouldReturn();
    bool textFieldShouldChangeCharacters(int start, int length, const QString& replacement);
    void touchAt(QPoint pointInBar);
    void addButtonPressed();
    bool isEditing() const { return editing_; }

signals:
    void heightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void addEntry(QVariantMap entry);
    void styleBubble(QLabel* label, bool selected);
    QLabel* labelOf(qsizetype index) const;
    void setHeightAnimated(int height);

    AddressBarDelegate* delegate_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QWidget* roundedView_ = nullptr;
    AddressScrollView* scrollableContent_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* tfAddress_ = nullptr;
    widgets::SquareStripe* squareStripe_ = nullptr;
    QList<QVariantMap> addressList_;
    qint64 selectedAddress_ = -1;
    int popupOrientation_ = 1;
    int contentHeight_ = kCollapsedHeight;
    bool editing_ = false;
};

} // namespace messaging
