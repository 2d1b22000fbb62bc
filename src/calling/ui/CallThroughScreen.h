#pragma once
// The call-through settings: a switch "Use CallThrough" and, while it is on, a row into the
// second page, which lists the operator's access numbers (downloadable again), the user's own
// numbers (added and deleted here) and marks the chosen one. The choice is stored in the form the
// call-through dialler reads ("callThrough.accessNumber"); the route settings still decide when
// a call goes through it.
#include "calling/AccessNumbers.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class QTableWidget;

namespace calling_ui {

class CallThroughItem {
public:
    enum Type { EditableValue = 0, NoneditableValue = 1, TextLabel = 2, ScreenProxy = 3, Button = 4 };
    enum ValueType { Textual = 0, Bool = 2, PhoneNo = 5 };

    static CallThroughItem initSwitch();
    static CallThroughItem initProxyToSubview();
    static CallThroughItem initTextLabelWithText(const QString& text);
    static CallThroughItem initUpdateButton();
    static CallThroughItem initWithAccessNumberDict(const QVariantMap& entry, bool server);
    static CallThroughItem initAddTextField();

    int type = TextLabel;
    int valueType = Textual;
    QString keyName;
    QString title;
    QVariant value;
    // A server entry's "PIN" field ("PIN" or "ANI"); empty for user numbers.
    QString authKind;
    bool server = false;

    QString placeholder() const;
    // The switch always; the others while "useCallThrough" is on.
    bool isVisible() const;
    void setValue(const QVariant& newValue);
    // The text stored under "callThrough.accessNumber" when this row is chosen.
    QString storedAccessNumber() const;
};

class CallThroughScreen : public QWidget, public calling::AccessNumberObtainerDelegate {
    Q_OBJECT
public:
    static constexpr const char* className = "CallThroughScreen";
    explicit CallThroughScreen(bool isSubview = false, QWidget* parent = nullptr);
    // The second page over the given lists instead of the stored files (pictures).
    CallThroughScreen(const QVariantList& server, const QVariantList& user, QWidget* parent = nullptr);
    ~CallThroughScreen() override;

    void obtainedAccessNumbers(bool changed) override;
    void valueChanged(const QVariant& value, const QString& key, bool tableNeedReload);
    void didSelectScreenProxy();
    void didSelectRow(int row);
    bool canEditRow(int row) const;
    void deleteRow(int row);
    void editCustom();
    void customTableReload();

    const QList<CallThroughItem>& items() const { return arrayOfItems; }
    int visibleRows() const;
    // Rows whose check mark shows.
    QList<int> checkedRows() const;
    qint64 customAccessNumbers() const { return customCount; }
    bool isEditing() const { return editing; }
    QTableWidget* tableView() const { return table; }
    CallThroughScreen* subview() const { return pushed; }
    calling::AccessNumberObtainer* obtainer() const { return acObtainer.get(); }

    static void registerAsSettingsClass();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildStandardItemsForSubview();
    void buildItems(const QVariantList& server, const QVariantList& user);
    void setUpTable();
    void reloadTable();
    QWidget* cellFor(int row);

    std::unique_ptr<calling::AccessNumberObtainer> acObtainer;
    QList<CallThroughItem> arrayOfItems;
    bool viewIsSubview = false;
    qint64 customCount = 0;
    bool editing = false;
    QTableWidget* table = nullptr;
    QPointer<CallThroughScreen> pushed;
};

} // namespace calling_ui
