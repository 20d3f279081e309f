#pragma once
// Helpers of the widget tests of the preferences pages: one QApplication per test program
// (offscreen), and the modal questions answered by the test instead of a person.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Strings.h"
#include "prefs/PromptSeam.h"

namespace velktest {

inline QApplication& QtApp() {
    static int argc = 1;
    static char name[] = "velktest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                        : qgetenv("QT_QPA_PLATFORM"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Answers every question of the pages (VelkPrompt) and every custom dialog (VelkExecDialog)
// for the life of the object, and records what was asked.
class PromptAnswers {
public:
    PromptAnswers() {
        VelkSetPromptHook([this](const VelkPromptRequest& r) {
            asked.push_back(r.textId);
            texts.push_back(r.text.toStdString());
            if (!answers.empty()) {
                const QMessageBox::StandardButton b = answers.front();
                answers.pop_front();
                return b;
            }
            return fallback;
        });
        VelkSetDialogHook([this](QDialog& dialog) {
            dialogs.push_back(dialog.objectName().toStdString());
            return onDialog ? onDialog(dialog) : 0;
        });
    }
    ~PromptAnswers() {
        VelkSetPromptHook(nullptr);
        VelkSetDialogHook(nullptr);
    }
    PromptAnswers(const PromptAnswers&) = delete;
    PromptAnswers& operator=(const PromptAnswers&) = delete;

    // Answers in order; then `fallback`.
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton fallback = QMessageBox::Ok;
    // Runs instead of a custom dialog's exec; its result is the dialog's.
    std::function<int(QDialog&)> onDialog;

    std::vector<int> asked;           // string ids of the questions
    std::vector<std::string> texts;   // their texts
    std::vector<std::string> dialogs; // objectNames of the dialogs run
};

}  // namespace velktest
