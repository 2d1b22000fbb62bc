#pragma once
// A gradient background for any view, the popups' geometry animation, and the sort name of a
// contact item.
#include <QColor>
#include <QRect>
#include <QString>

class QPropertyAnimation;
class QWidget;

namespace widgets {

class GradientLayer;

// The gradient attached to the view under "dorvo.view.gradient", or null.
GradientLayer* gradient(const QWidget* view);
// Attaches one gradient (top colour first) under everything else; a later call updates it.
GradientLayer* fillWithGradient(QWidget* view, const QColor& top, const QColor& bottom);

// A widget cannot scale, so "grow from a point" is a geometry animation (owned by the view)
// over the shell's animation duration.
QPropertyAnimation* geometryAnimation(QWidget* view, const QRect& from, const QRect& to);

// How the contacts list sorts an item: "last first", the first name alone, or the company.
// A null string is a missing name.
QString sortName(const QString& firstName, const QString& lastName, const QString& company);
QString sortNameFirstLetter(const QString& firstName, const QString& lastName, const QString& company);

} // namespace widgets
