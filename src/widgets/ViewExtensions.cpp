/*
 * Gives a widget a single gradient child, derives contact sort names and prepares geometry
 * animations. The gradient is tracked by object name alone, so fillWithGradient() can find and
 * update the child it made earlier. The other helpers keep no state.
 */
#include "widgets/ViewExtensions.h"

#include "core/Format.h"
#include "widgets/GradientLayer.h"
#include "widgets/ShellEnvironment.h"

#include <QPropertyAnimation>
#include <QWidget>

namespace widgets {

namespace {
const char* const GradientKey = "dorvo.view.gradient";
}

GradientLayer* gradient(const QWidget* view)
{
    // Searching direct children only keeps a nested view's gradient from being taken for this
    // view's own.
    return view->findChild<GradientLayer*>(QLatin1String(GradientKey), Qt::FindDirectChildrenOnly);
}

GradientLayer* fillWithGradient(QWidget* view, const QColor& top, const QColor& bottom)
{
    GradientLayer* layer = gradient(view);
    if (!layer) {
        layer = new GradientLayer(view);
        // Without this name the next call would not find the layer and would add a second one.
        layer->setObjectName(QLatin1String(GradientKey));
        layer->lower();
        layer->show();
    }
    layer->setGeometry(view->rect());
    layer->setColors({top, bottom}, {});
    return layer;
}

QString sortName(const QString& firstName, const QString& lastName, const QString& company)
{
    QString name;
    // The company counts only when both names are null. "Smith" with "Ann" gives "Smith Ann"; a
    // null last name leaves "Ann".
    if (lastName.isNull() && firstName.isNull())
        name = company;
    else if (!lastName.isNull())
        name = core::format("%@ %@", lastName, firstName.isNull() ? QString("") : firstName);
    else
        name = firstName;
    return name.isEmpty() ? QString("") : name;
}

QString sortNameFirstLetter(const QString& firstName, const QString& lastName, const QString& company)
{
    const QString name = sortName(firstName, lastName, company);
    return name.isEmpty() ? QString("") : name.left(1);
}

QPropertyAnimation* geometryAnimation(QWidget* view, const QRect& from, const QRect& to)
{
    // Returned without being started, so the caller can connect to it before calling start().
    auto* animation = new QPropertyAnimation(view, "geometry", view);
    animation->setDuration(Environment::animationDuration());
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace widgets
