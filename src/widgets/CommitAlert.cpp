/*
 * Shows and removes the process-wide busy alert. Showing builds a fresh frameless window with a
 * title and a self-animating spinner; dismissing closes that window, which also deletes it. The
 * hidden_ flag gates both calls, so a repeated show or dismiss has no effect.
 */
#include "widgets/CommitAlert.h"

#include "widgets/PlainLabel.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace widgets {

namespace {

// A large white activity indicator: twelve spokes, the brightest one turning.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
    {
        resize(37, 37);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one turn in 960 ms.
            step_ = (step_ + 1) % 12;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor color(Qt::white);
            // Opacity climbs from 0.25 to 1.0 around the circle. At step_ 0, spoke 0 gets 0/11 and
            // spoke 11 gets 11/11; at step_ 1 the full one is spoke 0, so the bright end moves one
            // spoke clockwise a tick.
            color.setAlphaF(0.25f + 0.75f * float((12 + i - step_) % 12) / 11.0f);
            p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -9), QPointF(0, -16));
            p.rotate(30);
        }
    }

private:
    int step_ = 0;
};

} // namespace

CommitAlert* CommitAlert::instance()
{
    // A local static is initialised once even when threads race here. The object is never deleted,
    // so it stays usable during shutdown.
    static CommitAlert* shared = new CommitAlert;
    return shared;
}

void CommitAlert::showCommitAlertView(const QString& title)
{
    // The flag decides, not the window: after setHidden(false) this returns without building
    // anything.
    if (!hidden_)
        return;
    hidden_ = false;
    auto* view = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    // The window has no parent to delete it, so closing it has to free it.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("commitAlertView"));
    // Work is still running: Esc does not close it, but the title is read out.
    view->setAccessibleName(title);
    const int width = 284;
    view->resize(width, 110);
    setBackground(view, QBrush(QColor(40, 44, 52, 240)));
    auto* label = widgets::plainLabel(title, view);
    label->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setPixelSize(17);
    font.setBold(true);
    label->setFont(font);
    setTextColor(label, QBrush(Qt::white));
    label->setGeometry(12, 12, width - 24, 24);
    auto* spinner = new Spinner(view);
    spinner->setObjectName(QStringLiteral("spinner"));
    // Centred where the platform alert puts it: half the screen width less 22, 70 down.
    const QPoint centre(Environment::screenWidth() / 2 - 22, 70);
    const QRect window = Environment::keyWindowBounds();
    view->move(window.center() - QPoint(width / 2, 55));
    // Turns the screen-based centre into alert coordinates by taking off the alert's left margin.
    // On a 320 wide screen the centre is (138, 70), half the spinner is 18 and the margin is 18,
    // so the spinner lands at (102, 52).
    spinner->move(centre - QPoint(spinner->width() / 2, spinner->height() / 2)
                  - QPoint((Environment::screenWidth() - width) / 2, 0));
    view->show();
    commitAlertView_ = view;
}

void CommitAlert::dismissCommitAlert()
{
    if (hidden_)
        return;
    hidden_ = true;
    // The guarded pointer is already null if the window was destroyed some other way.
    if (commitAlertView_)
        commitAlertView_->close();
    commitAlertView_ = nullptr;
}

} // namespace widgets
