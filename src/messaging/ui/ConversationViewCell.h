#pragma once
// The bubble of one text message: incoming on the left, outgoing on the right, the words laid
// out by our own line breaking with emoticon pictures, the time, the delivery mark of an outgoing
// message, the avatar at the end of a run and, while the table is edited, a selection mark.
// One-to-one (SipSimpleSms) and group messages (GroupChatMessage) are shown alike.
// The geometry is a pure function of the text and the font (BubbleLayout), so row heights are
// computed without views and cached in the message's SmsUIData.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;

namespace widgets {
class ImageView;
class SquareStripe;
} // namespace widgets

namespace messaging {

// One element of a bubble's text in order: a word (or a piece of it), an emoticon, a line break.
struct WordElement {
    enum Kind { Label, Image, LineBreak };
    Kind kind = Label;
    QString text;
    bool operator==(const WordElement&) const = default;
};

struct PlacedElement {
    WordElement::Kind kind = WordElement::Label;
    QString text;
    QRectF frame;
    // A piece of a word wider than the line.
    bool piece = false;
};

class BubbleLayout {
public:
    BubbleLayout() = delete;
    static constexpr double kLineHeight = 20;
    static constexpr double kEmoticonSide = 20;

    // The "system font" of the bubbles at that pixel size.
    static QFont font(double size = 15);
    // Lines at "\n", words at " " (empty words kept), each word cut at the emoticon codes.
    static QList<WordElement> textToWords(const QString& text);
    // Places the elements in lines of `width`; answers (x, y) after the last one, y the top of
    // the last line. `placed` may be null to measure only.
    static QPointF layout(const QList<WordElement>& elements, double width, double leftMargin, const QFont& font,
                          QList<PlacedElement>* placed);
    // The shortest prefix at least `width` wide, the whole text when none is; empty for width <= 0.
    static QString searchInText(const QString& text, double width, const QFont& font);
    // The line width of the device: 307 portrait, 467 landscape; 755 and 1011 on a tablet.
    static double lineWidth(int orientation, bool tablet);
    // The row size of a text message.
    static QSizeF calcSize(const QString& text, int orientation = 1, bool tablet = false);
};

class ConversationViewCell : public QWidget {
    Q_OBJECT
public:
    explicit ConversationViewCell(const QString& reuseIdentifier = QStringLiteral("Message"),
                                  QWidget* parent = nullptr);
    ~ConversationViewCell() override;

    QString reuseIdentifier() const { return reuseIdentifier_; }
    // The message shown: a SipSimpleSms or a GroupChatMessage (the cell holds it).
    virtual void setMessage(const std::shared_ptr<QObject>& message);
    std::shared_ptr<QObject> message() const { return message_; }
    void setBubbleType(int type) { bubbleType_ = type; }
    int bubbleType() const { return bubbleType_; }
    void setShouldAnimate(bool animate) { shouldAnimate_ = animate; }
    bool shouldAnimate() const { return shouldAnimate_; }
    void setHiddenAvatar(bool hidden) { hiddenAvatar_ = hidden; }
    bool hiddenAvatar() const { return hiddenAvatar_; }
    int properAvatarSize() const { return hiddenAvatar_ ? 0 : 40; }
    // The table holding the cell is being edited.
    void setEditing(bool editing, bool animated);
    bool isTableEditing() const { return editing_; }

    // Lays the whole cell out from the message; main thread only.
    void layoutSubviews();
    static QSizeF calcSize(const QString& text) { return BubbleLayout::calcSize(shownText(text)); }
    // A bubble lays out a view per word: a text longer than this is shown cut, with "…", so that a
    // peer's long text cannot stall the window (the whole text stays stored).
    static constexpr qsizetype ShownTextLimit = 2000;
    static QString shownText(const QString& text);

    static bool isOutgoing(const QObject* message);

    // For tests and subclasses.
    widgets::SquareStripe* balloonView() const { return balloonView_; }
    QLabel* dateLabel() const { return lblDate_; }
    widgets::ImageView* selectionMark() const { return imageView_; }
    widgets::ImageView* deliveryMark() const { return confirmed_; }
    QString deliveryMarkName() const { return markName_; }
    bool deliveryMarkAnimating() const;
    QWidget* avatarView() const { return avatarView_; }
    QWidget* contentView() const { return contentView_; }
    const QList<QWidget*>& messageElements() const { return messageElements_; }

protected:
    // The attachment cell measures itself in its layout.
    virtual bool measuresItself() const { return false; }
    virtual void layoutInMessages();
    virtual void layoutOutMessages();
    // Removes the text views (the attachment cell shows no text).
    void removeTextViews();
    void resizeEvent(QResizeEvent* event) override;
    QString text() const;

    std::shared_ptr<QObject> message_;
    QWidget* contentView_ = nullptr;
    widgets::SquareStripe* balloonView_ = nullptr;

private:
    void addAvatarImage(QPointF point);
    void phase2();
    void setMark(const QString& name);
    void placeMark();
    void placeTime(bool incoming);
    void buildElements(const QColor& color, double width, double leftMargin);

    QString reuseIdentifier_;
    QLabel* lblDate_ = nullptr;
    widgets::ImageView* imageView_ = nullptr;
    widgets::ImageView* confirmed_ = nullptr;
    QWidget* avatarView_ = nullptr;
    QTimer* markAnimation_ = nullptr;
    int markFrame_ = 0;
    QString markName_;
    QList<QWidget*> messageElements_;
    // What the elements were built for: a cell is laid out again on every reload and resize, and a
    // long text has thousands of words, so the same text at the same width is not built again.
    struct BuiltFor {
        QString text;
        QColor color;
        double width = -1;
        double leftMargin = -1;
        bool operator==(const BuiltFor&) const = default;
    };
    BuiltFor builtFor_;
    int bubbleType_ = 3;
    bool shouldAnimate_ = true;
    bool hiddenAvatar_ = false;
    bool editing_ = false;
};

} // namespace messaging
