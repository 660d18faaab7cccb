// The toolbar's recorder buttons open the recorders, and the window's exit stops a live recording
// and offers it for saving first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/frame_fixture.h"
#include "library/LiveRecorder.h"
#include "library/Recorder.h"
#include "state/FrameState.h"

using frame_test::FrameTest;

TEST_F(FrameTest, TheSaveButtonOpensTheLiveRecorderAndTheExitStopsItsRecording)
{
    ml::ui::ScriptedAnswers answers;
    form->show();
    QToolButton* save = form->ToolbarButton("save");
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    // OpenLiveRecorder looks up the window the click opened and makes none itself: after the close
    // below it gives nullptr.
    ml::frmSave* recorder = ml::library::OpenLiveRecorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->isVisible());
    EXPECT_FALSE(recorder->isModal());

    int offered = 0;
    ml::frmSave::SaveDialog() = [&](QWidget*) {
        ++offered;
        return QString();
    };
    QTest::mouseClick(recorder->findChild<QLabel*>("cmdStart"), Qt::LeftButton);
    EXPECT_TRUE(ml::bRecordingLive);
    form->close();
    EXPECT_EQ(offered, 1);
    EXPECT_FALSE(ml::bRecordingLive);
    // The hook outlives this test and its lambda refers to the local `offered`, so the real dialog
    // goes back before the test returns.
    ml::frmSave::SaveDialog() = &ml::frmSave::ShowSaveDialog;
    // The closed window lives on until its deferred deletion is delivered; only then does the
    // lookup find nothing.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ml::library::OpenLiveRecorder(), nullptr);
}

TEST_F(FrameTest, TheRecordButtonOpensTheRecorderModally)
{
    ml::ui::ScriptedAnswers answers;
    form->show();
    QTest::mouseClick(form->ToolbarButton("record"), Qt::LeftButton);
    // The click returns while the modal recorder is still open, so it can be found as the active
    // modal widget.
    auto* recorder = qobject_cast<ml::frmRecord*>(QApplication::activeModalWidget());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->windowTitle(), "Record from Line In");
    EXPECT_TRUE(ml::library::Recorder().PopulateSounds);
    recorder->close();
    // Checked before deferred deletions are delivered, so the close itself has to clear the flag.
    EXPECT_FALSE(ml::library::Recorder().PopulateSounds);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
