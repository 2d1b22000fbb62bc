#pragma once
// The contacts list's alphabetical index: a narrow column of the data source's index titles (the
// search symbol, then every letter of the collation) at the list's right edge. A tap on a title
// asks the data source for its section and tells the list, which scrolls there; the search
// symbol stands for the search field. It reads nothing else of the list, so any list that shows
// the data source's sections can carry it: made its child, the strip keeps to its right edge.
#include "contacts/ContactsSortedByNameDataSource.h"

#include <QWidget>

#include <memory>

class QToolButton;

namespace contacts_ui {

class ContactsIndexStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 18;
    // What the search symbol chooses, as the data source answers for it.
    static constexpr int kSearchSection = -1;

    explicit ContactsIndexStrip(QWidget* parent = nullptr);

    void setDataSource(std::shared_ptr<contacts::ContactsSortedByNameDataSource> source, int tableTag);
    const std::shared_ptr<contacts::ContactsSortedByNameDataSource>& dataSource() const { return source_; }
    // Takes the titles afresh (after the list changed).
    void reload();
    QStringList titles() const { return titles_; }
    // The title's button, for a tap; null for a title not shown.
    QToolButton* buttonFor(const QString& title) const;

signals:
    // A section of the list (from 0), or kSearchSection for the search symbol.
    void sectionChosen(int section);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QString& title);
    void layoutButtons();
    void followParent();

    std::shared_ptr<contacts::ContactsSortedByNameDataSource> source_;
    int tableTag_ = 0;
    QStringList titles_;
    QList<QToolButton*> buttons_;
};

} // namespace contacts_ui
