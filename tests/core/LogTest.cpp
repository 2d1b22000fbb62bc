#include "core/Log.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QThread>
#include <gtest/gtest.h>

TEST(Log, LinesKeepTheirOrderAcrossLevelsAndThreads)
{
    testing_support::LogCapture capture;
    LOGV("first %d", 1);
    LOGI("second");
    LOGE("third %@", "x");
    LOGW("fourth");
    QStringList expected{"first 1", "second", "third x", "fourth"};
    EXPECT_EQ(capture.messages(), expected);
    EXPECT_EQ(capture.messages(core::LogError), QStringList{"third x"});

    QThread* worker = QThread::create([] {
        for (int i = 0; i < 100; ++i)
            LOGV("worker %d", i);
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(capture.messages(core::LogVerbose).size(), 101);
}

TEST(Log, RecordCarriesSourcePosition)
{
    struct Keep : core::LogSink {
        void write(const core::LogRecord& r) override { last = r; }
        core::LogRecord last;
    };
    auto sink = std::make_shared<Keep>();
    core::Log::addSink(sink);
    LOGE("positioned");
    core::Log::removeSink(sink);
    EXPECT_EQ(sink->last.fileName(), "LogTest.cpp");
    EXPECT_STREQ(sink->last.function, "TestBody");
    EXPECT_GT(sink->last.line, 0);
    EXPECT_EQ(sink->last.level, 1);
    EXPECT_TRUE(core::ConsoleLogSink::render(sink->last).contains("LogTest.cpp:"));
}
