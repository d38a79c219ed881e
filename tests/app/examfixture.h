#pragma once

#include "cloudsim.h"
#include "examselection.h"
#include "modalwatcher.h"
#include "replylog.h"
#include "scanmain.h"
#include "windowharness.h"

#include <QComboBox>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What the suites of the exam, course and school choice share: the main window over a local
// cloud of four exams, the requests it makes there, and the steps of a choice.
namespace ExamFixture {

using Query = QList<QPair<QString, QString>>;

const QString userName = QStringLiteral("13800138000");
const QString userIdOfFixture = QStringLiteral("U100");
const QString settingsPath = QStringLiteral("/api/scanClient/getConfig");
const QString examListPath = QStringLiteral("/api/userTodo/getList");
const QString examInfoPath = QStringLiteral("/api/acUpload/getExamAcInfo");
const QString pageSavePath = QStringLiteral("/api/ktrExamCourses/save");
const QString uploadPagePath = QStringLiteral("/ktr/main/answerRecognition/uploadAcList");
const QString notLoggedIn =
    QStringLiteral("暂未登录，无法定位上传的考试，请登录后重试，或结束扫描到系统上传压缩包文件");

// Combo indexes of the fixture's exams (0 is the placeholder).
enum Exam { NoExam = 0, Midterm = 1, Monthly = 2, NoCourses = 3, NoSchools = 4 };

QStringList itemTexts(const QComboBox *combo);
// The boxes the user was shown, each as "title|text".
QStringList boxes(const ModalWatcher &watcher);

// A suite derives from it and calls setUp from its init and tearDown from its cleanup.
class Suite
{
protected:
    void setUp();
    void tearDown();

    void openWindow();
    ExamSelection *selection() const { return window->findChild<ExamSelection *>(); }
    void logIn();
    void choose(const char *comboName, int index);
    void awaitExamInfo(const std::function<void()> &choice);
    void chooseExam(int index);
    // Opens the window, logs in and chooses the midterm, whose two schools are then listed.
    void openOnMidterm();
    // Waits until the window has handled `requests` replies for `path`.
    void settle(const QString &path, int requests = 1);
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<ScanMain> window;
    std::unique_ptr<ReplyLog> replies;  // of the window's requests
};

}  // namespace ExamFixture
