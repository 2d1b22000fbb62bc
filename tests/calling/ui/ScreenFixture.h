/*
 * Builds a fresh in-call screen for each test and catches what it asks of its delegate. Tests
 * drive the screen directly, and its requests arrive at the bridge, where nearly all become one
 * line of text in the order they came; the tests then search those lines. Such a line starts with
 * a word for the request, followed by the call id where there is one, and flags print as 1 or 0.
 * The screen has to exist before calls are added, so a derived SetUp runs the base one first.
 */
#pragma once
// The in-call screen with animations off and a bridge that writes down what it was asked.
#include "calling/ui/CallViewManager.h"
#include "support/LoopWaits.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

namespace calling_ui_test {

using calling::CallViewState;

class RecordingBridge : public calling::CallViewUIDelegateProtocol {
public:
    void uiWantToBeRemoved() override { put("uiWantToBeRemoved"); }
    void speakerStateChangedTo(bool on) override { put(QStringLiteral("speaker %1").arg(on)); }
    void microphoneStateChangedTo(bool on) override { put(QStringLiteral("microphone %1").arg(on)); }
    void conferenceStartFromCall(int id) override { put(QStringLiteral("conferenceStart %1").arg(id)); }
    void conferenceEndFromCall(int id) override { put(QStringLiteral("conferenceEnd %1").arg(id)); }
    void addCallToConference(int id) override { put(QStringLiteral("join %1").arg(id)); }
    void endOnCall(int id) override { put(QStringLiteral("end %1").arg(id)); }
    void cancelOnCall(int id) override { put(QStringLiteral("cancel %1").arg(id)); }
    void receiveOnCall(int id, bool video) override { put(QStringLiteral("receive %1 %2").arg(id).arg(video)); }
    void retryOnCall(int id) override { put(QStringLiteral("retry %1").arg(id)); }
    void resumeOnCall(int id) override { put(QStringLiteral("resume %1").arg(id)); }
    void holdOnCall(int id) override { put(QStringLiteral("hold %1").arg(id)); }
    // Each key answered at once: sent while `keysGoOut`.
    void key(char key, int id, std::function<void(bool)> sent) override
    {
        put(QStringLiteral("key %1 %2").arg(QChar(key)).arg(id));
        // The answer is given before key() returns, so the screen must cope with its callback
        // running inside its own request. Setting keysGoOut to false makes the keys report that
        // they were not sent.
        sent(keysGoOut);
    }
    void endedCallWasRemoved(int id) override { put(QStringLiteral("removed %1").arg(id)); }
    void startRecordingOnCall(int id) override { put(QStringLiteral("record %1").arg(id)); }
    void stopRecordindOnCall(int id) override { put(QStringLiteral("unrecord %1").arg(id)); }
    void addNewCallForContact(const QVariant&, const QVariant&) override { put("addNewCall"); }
    void videoChangedOnCall(int id, bool on) override { put(QStringLiteral("video %1 %2").arg(id).arg(on)); }
    void transferCall(int id, const QVariant&, const QVariant&) override { put(QStringLiteral("transfer %1").arg(id)); }
    // This overload adds the number to the line, while the one for a contact writes the id alone,
    // so a test can tell which was called.
    void transferCall(int id, const QString& number) override
    {
        put(QStringLiteral("transfer %1 %2").arg(id).arg(number));
    }
    void sendMessage(const QString& text, int id) override { put(QStringLiteral("send %1 %2").arg(id).arg(text)); }
    // Leaves no line, so a picked attachment cannot be checked through the bridge.
    void attachmentPickedToSend(const QVariantMap&, int, QObject*) override {}
    void showStatsForCall(int id) override { put(QStringLiteral("stats %1").arg(id)); }

    void put(const QString& line) { lines << line; }
    QStringList lines;
    bool keysGoOut = true;
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Switched off before the screen is made, so that changes such as opening the chat can be
        // checked without waiting for an animation.
        widgets::Environment::setAnimationsEnabled(false);
        screen = std::make_unique<calling_ui::CallViewManager>();
        screen->setDelegate(&bridge);
        screen->view();
    }
    void TearDown() override
    {
        // The screen goes while the bridge it was given still lives, and before the environment's
        // process-wide settings are put back. The order of the two members below gives the same if
        // TearDown is not reached.
        screen.reset();
        widgets::Environment::reset();
    }
    static void settle() { EXPECT_TRUE(testing_support::drainEvents()); }
    static QImage picture(QColor colour)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }
    // The name follows from the id, so call 2 is "Peer 2", and every caller gets the same small
    // blue picture.
    void add(int id, CallViewState state)
    {
        screen->addCall(id, state, QStringLiteral("Peer %1").arg(id), picture(Qt::blue), false);
    }

    RecordingBridge bridge;
    std::unique_ptr<calling_ui::CallViewManager> screen;
};

} // namespace calling_ui_test
