#pragma once
// "Enable Logs": the three log switches the SIP engine's log engine reads when it starts a log
// file, and the row that opens the upload screen.
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QTableWidget;

namespace shell {

class QNDebugUploadViewController;

class EnableLogsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int UploadRowTag = 101;

    explicit EnableLogsViewController(QWidget* parent = nullptr);
    ~EnableLogsViewController() override;

    void logsToFileSwitched(bool on);
    void logsToConsoleSwitched(bool on);
    void logsToUploadSwitched(bool on);
    // Row 3: opens the upload screen when uploads are allowed.
    void didSelectRow(int row);

    QTableWidget* mainTableView() const { return mainTableView_; }
    QNDebugUploadViewController* qnDebugView() const { return qnDebugView_; }
    QAbstractButton* switchAt(int row) const;
    bool uploadRowEnabled() const;

private:
    void switched(const char* key, bool on);
    void updateUploadRow();

    QTableWidget* mainTableView_ = nullptr;
    QPointer<QNDebugUploadViewController> qnDebugView_;
};

} // namespace shell
