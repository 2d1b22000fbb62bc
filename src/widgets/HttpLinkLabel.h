#pragma once
// Underlined labels that open their text (or a separate link) as a web address when tapped.
#include <QColor>
#include <QLabel>
#include <QUrl>

namespace widgets {

class HttpLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit HttpLinkLabel(QWidget* parent = nullptr);

    // The address opened; the label's text when empty.
    QString fullLinkString() const { return fullLinkString_; }
    void setFullLinkString(const QString& link) { fullLinkString_ = link; }
    QColor rTextColor() const { return rTextColor_; }

    // A text with a scheme keeps it; a bare host is opened over https.
    static QUrl addressFor(const QString& text);
    void openSafari();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    virtual void logFailure(const QString& message);

private:
    void restoreColors();

    QString fullLinkString_;
    QColor rTextColor_;
    bool touched_ = false;
};

// The same label for message bubbles; it reports failures on the plain console.
class UnderlinedLabel : public HttpLinkLabel {
    Q_OBJECT
public:
    using HttpLinkLabel::HttpLinkLabel;

protected:
    void logFailure(const QString& message) override;
};

} // namespace widgets
