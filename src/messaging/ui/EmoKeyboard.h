#pragma once
// The emoticon keyboard the composer shows in place of the system keyboard: pages of emoji or of
// our own emoticons (codes in braces), a key that switches between the two sets and a backspace
// that repeats while held. Both sets come from the bundle's "emo.plist", read once into
// process-wide tables that the rich-text transformer also reads; without the file both are empty.
#include "widgets/PagedView.h"

#include <QImage>
#include <QMap>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;

namespace messaging {

class EmoKeyboardProtocol {
public:
    virtual ~EmoKeyboardProtocol() = default;
    virtual void emoTapped(const QString& text) = 0;
    virtual void backSpaceTapped() = 0;
};

// The keyboard's timers, replaceable so tests can move time.
class KeyboardTimers {
public:
    virtual ~KeyboardTimers() = default;
    virtual void start(int id, int milliseconds, bool repeat, std::function<void()> fire) = 0;
    virtual void stop(int id) = 0;
    virtual bool isActive(int id) const = 0;
};

class EmoKeyboard : public QWidget, public widgets::PagedViewDelegate {
    Q_OBJECT
public:
    static constexpr int kDelayTimer = 0;
    static constexpr int kRepeatTimer = 1;

    explicit EmoKeyboard(const QRect& frame, QWidget* parent = nullptr);
    ~EmoKeyboard() override;

    static void initialize_emojiIcons();
    static void destroy_emojiIcons();
    // The tables of another file, for builds and tests that bring their own.
    static void loadTables(const QString& path);
    static QStringList emotsArray();
    static QMap<QString, QImage> emotsDict();
    static QStringList emojiArray();
    static QMap<QString, QString> emojiDict();

    void setDelegate(EmoKeyboardProtocol* delegate) { delegate_ = delegate; }
    void setTimers(std::unique_ptr<KeyboardTimers> timers);

    // 1, 2 portrait, 3, 4 landscape; any other orientation keeps the current layout.
    void setButtonsForOrientation(int orientation);
    quint64 numberOfPagesInPagedView(widgets::PagedView* view) override;
    QWidget* pagedViewViewForPageAtIndex(widgets::PagedView* view, quint64 index) override;
    // Fills a page with the keys of entries [first, end).
    void addEmoFromIndex(quint64 first, quint64 end, QWidget* page);

    void changeSetButtonTapped();
    void backSpaceTouchDown();
    void backSpaceTouchUp();
    void typeKey(int tag);

    int choosedEmo() const { return choosedEmo_; }
    quint64 emotsPerRow() const { return emotsPerRow_; }
    quint64 emotsPerPage() const { return emotsPerPage_; }
    QPointF emotsOrigin() const { return emotsOrigin_; }
    double buttonSize() const { return buttonSize_; }
    widgets::PagedView* pageControl() const { return pageControl_; }
    bool enableInputClicksWhenVisible() const { return true; }

private:
    void privateRepeatedBackSpace();
    QStringList shownOrder() const;
    // A key of the page at the position, styled as every key is.
    QPushButton* placedButton(QWidget* page, const QPointF& position, const QString& name) const;
    void addKey(quint64 entry, const QString& item, QWidget* page, const QPointF& position);
    void addChangeSetButton(QWidget* page, const QPointF& position);
    void addBackspaceButton(QWidget* page, const QPointF& position);

    widgets::PagedView* pageControl_ = nullptr;
    EmoKeyboardProtocol* delegate_ = nullptr;
    int choosedEmo_ = 0;
    quint64 emotsPerRow_ = 7;
    quint64 emotsPerPage_ = 26;
    QPointF emotsOrigin_{2.5, 2.5};
    double buttonSize_ = 45;
    std::unique_ptr<KeyboardTimers> timers_;
};

} // namespace messaging
