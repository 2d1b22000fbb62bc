#pragma once
// A phone-sized host window with the full-screen presenter registered as the navigation shell,
// and the pictures the widget tests leave in the build folder.
#include "core/Askable.h"
#include "support/TestPaths.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/ShellEnvironment.h"

#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace shell_testing {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgets::Environment::reset();
        widgets::Environment::setAnimationsEnabled(false);
        host = std::make_unique<QWidget>();
        host->resize(320, 480);
        presenter = std::make_shared<widgets::OverlayPresenter>(host.get());
        if (core::Askable::keyRegistered(widgets::kDorvoViewsInstance))
            core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
        core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
    }

    void TearDown() override
    {
        core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
        presenter.reset();
        host.reset();
        widgets::Environment::reset();
    }

    // Writes the host's picture as NAME.png into the build's screenshots folder.
    QString saveScreenshot(const QString& name, QWidget* view = nullptr)
    {
        QDir().mkpath(testing_support::screenshotDir());
        const QString path = testing_support::screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        (view ? view : host.get())->grab().save(path);
        return path;
    }

    std::unique_ptr<QWidget> host;
    std::shared_ptr<widgets::OverlayPresenter> presenter;
};

} // namespace shell_testing
