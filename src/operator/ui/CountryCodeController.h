#pragma once
// The country picker: the build's country list in alphabetical sections, the current country
// marked, and the tapped country told to a delegate and, with a settings key, written under it
// in the form its mask names ("$CP$" dial code without "+", "$CP+$" with it, "$CC$" ISO code).
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace operator_ui {

struct CountryRow {
    // Name and dial code in parentheses: "Poland (+48)".
    QString text;
    // With its plus sign.
    QString dialCode;
    // Lower case.
    QString isoCode;
};

class CountryCodeControllerDelegate {
public:
    virtual ~CountryCodeControllerDelegate() = default;
    virtual void countryCodeControllerDismissed(const QString& dialCode, const QString& isoCode,
                                                const QString& description)
        = 0;
};

class CountryCodeController : public QWidget, public CountryCodeControllerDelegate {
    Q_OBJECT
public:
    // "A" to "W", "Y", "Z", then "#" for the entries whose first letter has none of them.
    static const QStringList SectionTitles;

    explicit CountryCodeController(QWidget* parent = nullptr);
    static CountryCodeController* withUserDefaultKey(const QString& keyPath, const QString& mask,
                                                     QWidget* parent = nullptr);
    static CountryCodeController* withCountryCode(const QString& code, const QString& mask, QWidget* parent = nullptr);
    ~CountryCodeController() override;

    CountryCodeControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CountryCodeControllerDelegate* delegate) { delegate_ = delegate; }
    bool autoclose() const { return autoclose_; }
    void setAutoclose(bool autoclose) { autoclose_ = autoclose; }
    // What the navigation item's left button does; it runs before the delegate is told.
    void setLeftBarAction(std::function<void()> action) { leftBarAction_ = std::move(action); }

    // Opens a picker for the international dialling country over the full screen; `parent` is
    // refreshed (its "reloadData" slot, or update()) after a choice.
    static CountryCodeController* selectInternationalCountry(QWidget* parent);

    static CountryRow rowOf(const QString& entry);
    // The row's value in the mask's form.
    static QString valueFor(const CountryRow& row, const QString& mask);
    // Section index of an entry text; SectionTitles.size() - 1 ("#") when no letter fits.
    static int sectionOf(const QString& entry);

    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    CountryRow rowAt(int section, int row) const;
    bool isMarked(int section, int row) const;
    // Section and row of the first row for the dial code (with or without "+"), or {-1, -1}.
    std::pair<int, int> indexPathForCountryPrefix(const QString& value) const;
    // ... whose dial code or ISO code (any case) is the value.
    std::pair<int, int> indexPathForCountryCode(const QString& value) const;
    // Section and row in the middle of the view after appearing, or {-1, -1}.
    std::pair<int, int> scrolledTo() const { return scrolledTo_; }
    QTreeWidget* tableView() const { return table_; }

    void didSelectRow(int section, int row);
    void reloadData();

    void countryCodeControllerDismissed(const QString& dialCode, const QString& isoCode,
                                        const QString& description) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createSectionList(const QStringList& entries);
    QString currentValue() const;
    void scrollToCurrent();
    void close();

    QString defaultKey_;
    QString defaultMask_;
    QString defaultCode_;
    QList<QList<CountryRow>> sections_;
    CountryCodeControllerDelegate* delegate_ = nullptr;
    QPointer<QWidget> parent_;
    bool autoclose_ = false;
    bool presentedFullScreen_ = false;
    std::function<void()> leftBarAction_;
    QTreeWidget* table_ = nullptr;
    std::pair<int, int> scrolledTo_{-1, -1};
};

} // namespace operator_ui
